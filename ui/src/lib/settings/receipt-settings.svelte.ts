import { errorText } from '$lib/api/error-text';
import type { Paper, TerminalSettingsDto } from '$lib/api/types';
import type { SegmentedOption, SelectOption } from '$lib/components/types';

export const paperOptions: SegmentedOption[] = [
	{ value: 'thermal58', label: '58 mm' },
	{ value: 'thermal80', label: '80 mm' },
	{ value: 'pdf', label: 'PDF' }
];

const DEFAULT_PRINTER: SelectOption<string> = { value: '', label: 'Predeterminada del sistema' };

/**
 * The printers offered: the system's default, then the saved printer (kept even when the system no
 * longer lists it) and the printers the system lists, each name once.
 */
export function printerOptions(savedPrinter: string | null, listed: string[]): SelectOption<string>[] {
	const names = new Set(savedPrinter ? [savedPrinter, ...listed] : listed);
	return [DEFAULT_PRINTER, ...[...names].map((name) => ({ value: name, label: name }))];
}

/** The settings section's own copy of this terminal's receipt settings while they are edited. */
type SaveSettings = (settings: TerminalSettingsDto) => Promise<TerminalSettingsDto>;

export class ReceiptSettingsForm {
	copy = $state<TerminalSettingsDto | null>(null);
	/** The empty text is the system's default printer. */
	printerChoice = $state('');
	saving = $state(false);
	saved = $state(false);
	error = $state('');

	constructor(private readonly saveSettings: SaveSettings) {}

	take(settings: TerminalSettingsDto): void {
		this.copy = { ...settings };
		this.printerChoice = settings.printerName ?? '';
	}

	edit(change: Partial<TerminalSettingsDto>): void {
		if (!this.copy) return;
		this.copy = { ...this.copy, ...change };
		this.saved = false;
	}

	setPaper(paper: Paper): void {
		this.edit({ paper });
	}

	choosePrinter(name: string): void {
		this.printerChoice = name;
		this.edit({ printerName: name || null });
	}

	/** Sends the copy; on success the form shows what the back end stored, normalised. */
	async save(): Promise<void> {
		if (this.saving || !this.copy) return;
		this.saving = true;
		this.error = '';
		try {
			this.take(await this.saveSettings({ ...this.copy }));
			this.saved = true;
		} catch (rejection) {
			this.error = errorText(rejection);
			this.saved = false;
		} finally {
			this.saving = false;
		}
	}
}
