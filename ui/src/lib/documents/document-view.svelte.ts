import { errorText } from '$lib/api/error-text';
import { savePdfFile } from '$lib/api/files';
import type { DocumentPreviewDto, PdfFileDto } from '$lib/api/types';

/** The three things every printable document offers, bound to one document by its owner. */
export interface DocumentSource {
	preview: () => Promise<DocumentPreviewDto>;
	print: () => Promise<null>;
	pdf: () => Promise<PdfFileDto>;
}

export interface DocumentNotices {
	/** The toast after a print, e.g. "Comprobante enviado a la impresora.". */
	printed: string;
	show: (message: string) => void;
	showError: (message: string) => void;
}

/**
 * A document dialog's preview and actions (receipt, cash report, account statement): one action at
 * a time, failures of actions as error toasts, a failed preview kept in `error`.
 */
export class DocumentView {
	preview = $state<DocumentPreviewDto | null>(null);
	error = $state('');
	busy = $state(false);
	#loads = 0;

	canSave = $derived(!this.busy && this.preview !== null);
	canPrint = $derived(!this.busy && this.preview !== null && this.preview.paper !== 'pdf');

	constructor(
		private readonly source: DocumentSource,
		private readonly notices: DocumentNotices
	) {}

	/** An answer to an older load (the dialog reopened meanwhile) is dropped. */
	async load(): Promise<void> {
		const load = ++this.#loads;
		this.preview = null;
		this.error = '';
		try {
			const preview = await this.source.preview();
			if (load !== this.#loads) return;
			this.preview = preview;
		} catch (rejection) {
			if (load !== this.#loads) return;
			this.error = errorText(rejection);
		}
	}

	/** Runs one action unless another is running; resolves true when it succeeded. */
	async run(action: () => Promise<void>): Promise<boolean> {
		if (this.busy) return false;
		this.busy = true;
		try {
			await action();
			return true;
		} catch (rejection) {
			this.notices.showError(errorText(rejection));
			return false;
		} finally {
			this.busy = false;
		}
	}

	print(): Promise<boolean> {
		return this.run(async () => {
			await this.source.print();
			this.notices.show(this.notices.printed);
		});
	}

	savePdf(): Promise<boolean> {
		return this.run(async () => {
			const file = await this.source.pdf();
			// A cancelled save dialog saved nothing, so there is nothing to announce.
			if (await savePdfFile(file)) this.notices.show(`Se guardó ${file.fileName}.`);
		});
	}
}
