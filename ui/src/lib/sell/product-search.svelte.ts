import { errorText } from '$lib/api/error-text';
import type { ProductDto } from '$lib/api/types';
import type { CatalogStore } from '$lib/stores/catalog.svelte';
import type { Reading, ScanQueue } from './scan-queue';

export const SEARCH_PAUSE_MS = 180;
const RESULT_COUNT = 8;

/** What the search field needs from the page. */
export interface SearchActions {
	/** Enter on an empty field. */
	charge(): void;
	showError(message: string): void;
	/** Selects the field's text, so that what is typed or scanned next replaces it. */
	selectQuery(): void;
}

/**
 * The search field of the till: a search a moment after typing stops; a person's Enter, which hands the
 * text to the scan queue as a code with the product the text names to fall back on; and a scanner's
 * code, which is only ever looked up as a whole barcode.
 */
export class ProductSearch {
	query = $state('');
	results = $state<ProductDto[]>([]);
	active = $state(0);
	/** The text `results` answer; Enter can come before the search for the text is made. */
	#resultsFor = '';
	#timer: ReturnType<typeof setTimeout> | undefined;
	/** Counts what was typed, to tell whether anything was since a code left the field. */
	#edits = 0;

	constructor(
		private readonly catalog: CatalogStore,
		private readonly scans: ScanQueue,
		private readonly actions: SearchActions
	) {}

	/** Call after every change of `query` by typing. */
	changed(): void {
		this.#edits += 1;
		clearTimeout(this.#timer);
		const text = this.query.trim();
		if (text === '') {
			this.#forgetResults();
			return;
		}
		this.#timer = setTimeout(() => void this.run(text), SEARCH_PAUSE_MS);
	}

	private async run(text: string): Promise<void> {
		try {
			const found = await this.#find(text);
			// An answer that comes after the text changed is the list of a text no longer in the field.
			if (this.query.trim() !== text) return;
			this.results = found;
			this.#resultsFor = text;
			this.active = 0;
		} catch (rejection) {
			this.actions.showError(errorText(rejection));
		}
	}

	move(step: 1 | -1): void {
		const count = this.results.length;
		if (count === 0) return;
		this.active = (this.active + step + count) % count;
	}

	clear(): void {
		clearTimeout(this.#timer);
		this.query = '';
		this.#forgetResults();
	}

	/**
	 * A person's Enter in the field. The text leaves the field at once, so that a code scanned right behind
	 * it starts in an empty field, and joins the queue as a code, after `readings` of the keys typed before
	 * the Enter (some of them came at a scanner's pace); when no barcode matches it, the product it names is
	 * picked: the highlighted result, or the first one the search for it finds when Enter came before that
	 * search had answered. Enter on an empty field charges.
	 */
	enter(readings: string[] = []): Promise<void> {
		const text = this.query.trim();
		if (text === '') {
			this.actions.charge();
			return Promise.resolve();
		}
		const asRead = readingsThen(readings, text);
		if (this.#resultsFor !== text) return this.#lookUp(asRead, text, async () => (await this.#find(text))[0]);
		const highlighted = this.results[this.active] ?? this.results[0];
		return this.#lookUp(asRead, text, async () => highlighted);
	}

	/**
	 * A code typed into the field by a scanner, and its Enter. The readings of its keys are looked up in
	 * their order (the whole code across a hold-up before its parts), and then the field's whole text with
	 * what was left there before the code, each as a whole barcode: a scan never picks a search result, a
	 * product by its name or by a part of its barcode. The field empties at once; when nothing names a
	 * product, it gets `code` back, selected.
	 */
	scanned(readings: string[], code: string): Promise<void> {
		return this.#lookUp(readingsThen(readings, this.query.trim()), code);
	}

	#lookUp(readings: Reading[], code: string, fallback?: () => Promise<ProductDto | undefined>): Promise<void> {
		const edits = this.#edits;
		this.clear();
		return this.scans.add({ readings, code, fallback, onMissed: () => void this.#putBack(code, edits) });
	}

	async #find(text: string): Promise<ProductDto[]> {
		const query = { text, categoryId: null, includeInactive: false, offset: 0, limit: RESULT_COUNT };
		return (await this.catalog.port.products(query)).items;
	}

	/** A code that named nothing comes back to be mended or replaced, unless typing has gone on since. */
	#putBack(text: string, edits: number): void {
		if (this.#edits !== edits || this.query !== '') return;
		this.query = text;
		this.actions.selectQuery();
	}

	#forgetResults(): void {
		this.results = [];
		this.#resultsFor = '';
	}

	dispose(): void {
		clearTimeout(this.#timer);
	}
}

/** Each of `codes`, then `text` when it is none of them, as readings in that order. */
function readingsThen(codes: string[], text: string): Reading[] {
	const all = text === '' || codes.includes(text) ? codes : [...codes, text];
	return all.map((code) => ({ code }));
}
