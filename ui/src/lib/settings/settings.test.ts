import { describe, expect, it } from 'vitest';
import type { BackupStatusDto, LocalBackupInfoDto, TerminalSettingsDto, UpdateStatusDto } from '$lib/api/types';
import { formatDateTime } from '$lib/format/format';
import { printerOptions, ReceiptSettingsForm } from './receipt-settings.svelte';
import {
	cloudBackupLine,
	dateTimeAtSentenceEnd,
	localCopyLine,
	newestSafetyCopy,
	syncLine,
	updateLine
} from './status-lines';

describe('updateLine', () => {
	const enabled: UpdateStatusDto = {
		enabled: true,
		currentVersion: '0.5.1',
		ready: null,
		lastCheckMs: null,
		lastError: null
	};
	it.each([
		{
			name: 'updater off, even with a stale error',
			status: { ...enabled, enabled: false, lastError: 'x' },
			line: 'Versión 0.5.1. Las actualizaciones solo se buscan en la app instalada.'
		},
		{
			name: 'a ready update wins over an error',
			status: { ...enabled, ready: { version: '0.6.0', notes: null }, lastError: 'x', lastCheckMs: 1 },
			line: 'Versión 0.5.1. La 0.6.0 ya se descargó y está lista para instalar.'
		},
		{
			name: 'an error wins over the last check',
			status: { ...enabled, lastError: 'No se pudo buscar la actualización.', lastCheckMs: 1 },
			line: 'Versión 0.5.1. No se pudo buscar la actualización.'
		},
		{
			name: 'checked',
			status: { ...enabled, lastCheckMs: 1_700_000_000_000 },
			line: `Versión 0.5.1. Estás al día (revisado ${formatDateTime(1_700_000_000_000)}).`
		},
		{
			name: 'never checked',
			status: enabled,
			line: 'Versión 0.5.1. Se busca una versión nueva al abrir y cada pocas horas.'
		}
	])('$name', ({ status, line }) => {
		expect(updateLine(status)).toBe(line);
	});
});

describe('cloudBackupLine', () => {
	const never: BackupStatusDto = {
		configured: true,
		lastAttemptMs: null,
		lastSuccessMs: null,
		lastError: null,
		rowsUploaded: 0
	};
	it.each([
		{
			name: 'a failure wins over the last success',
			status: { ...never, lastSuccessMs: 1, lastError: 'sin conexión' },
			line: 'No se pudo subir: sin conexión. Se reintenta sola.'
		},
		{
			name: 'uploaded',
			status: { ...never, lastSuccessMs: 1_700_000_000_000, rowsUploaded: 42 },
			line:
				`Último respaldo: ${formatDateTime(1_700_000_000_000)} · 42 registros nuevos. ` +
				'Ventas, caja, inventario y clientes suben una vez al día.'
		},
		{
			name: 'one row uploaded',
			status: { ...never, lastSuccessMs: 1_700_000_000_000, rowsUploaded: 1 },
			line:
				`Último respaldo: ${formatDateTime(1_700_000_000_000)} · 1 registro nuevo. ` +
				'Ventas, caja, inventario y clientes suben una vez al día.'
		},
		{
			name: 'never uploaded',
			status: never,
			line: 'Todavía no se ha subido el primer respaldo. Se sube solo una vez al día, cuando hay internet.'
		}
	])('$name', ({ status, line }) => {
		expect(cloudBackupLine(status)).toBe(line);
	});
});

describe('a date and time closing a sentence', () => {
	// The short time ends in "a. m." or "p. m." in the shop's locale; the sentence adds no second point.
	const morning = Date.UTC(2026, 11, 14, 8, 5);
	const afternoon = Date.UTC(2026, 11, 14, 16, 28);

	it.each([morning, afternoon])('ends with one point (%i)', (at) => {
		const text = dateTimeAtSentenceEnd(at);
		expect(text.startsWith(formatDateTime(at))).toBe(true);
		expect(text).toMatch(/\.$/);
		expect(text).not.toMatch(/\.\.$/);
	});

	it('the lines that end on a date and time never show two points', () => {
		const file = { name: 'pos-20261214-162800.db', sizeBytes: 1, modifiedMs: afternoon };
		expect(localCopyLine({ folder: '/datos/backups', files: [file], skippedForRoomMs: null })).not.toMatch(/\.\./);
		expect(syncLine({ configured: true, lastPullMs: afternoon, lastError: null })).not.toMatch(/\.\./);
	});
});

describe('local copies', () => {
	const file = (name: string, modifiedMs: number) => ({ name, sizeBytes: 4096, modifiedMs });
	const listing = (...files: ReturnType<typeof file>[]): LocalBackupInfoDto => ({
		folder: '/datos/backups',
		files,
		skippedForRoomMs: null
	});

	it('the last copy is the first file listed, a safety copy included', () => {
		const safety = file('pos-before-restore-20250102-080000.db', 1_735_804_800_000);
		const both = listing(safety, file('pos-20250103-080000.db', 1_735_891_200_000));
		expect(localCopyLine(both)).toBe(
			`Última copia: ${dateTimeAtSentenceEnd(safety.modifiedMs)} Se hace una al día y se guardan las últimas 14.`
		);
		expect(newestSafetyCopy(both)).toEqual(safety);
	});

	it('a daily copy skipped for want of room is told before the last copy, with or without one', () => {
		const skippedAt = 1_735_977_600_000;
		const told =
			`No se hizo la copia diaria del ${formatDateTime(skippedAt)}: habría dejado el disco sin espacio para ` +
			'seguir vendiendo. Libera espacio en el disco; se vuelve a intentar cada pocas horas.';
		const last = file('pos-20250103-080000.db', 1_735_891_200_000);
		expect(localCopyLine({ ...listing(last), skippedForRoomMs: skippedAt })).toBe(
			`${told} Última copia: ${dateTimeAtSentenceEnd(last.modifiedMs)}`
		);
		expect(localCopyLine({ ...listing(), skippedForRoomMs: skippedAt })).toBe(told);
	});

	it('without copies there is nothing to undo', () => {
		for (const empty of [null, listing()]) {
			expect(localCopyLine(empty)).toBe('Todavía no hay copias. Se hace una al día, poco después de abrir la app.');
			expect(newestSafetyCopy(empty)).toBeNull();
		}
		expect(newestSafetyCopy(listing(file('pos-20250103-080000.db', 1)))).toBeNull();
	});
});

describe('receipt settings', () => {
	it('offers the saved printer once, also when the system no longer lists it', () => {
		const names = (saved: string | null, listed: string[]) => printerOptions(saved, listed).map((o) => o.value);
		expect(names('Caja vieja', ['EPSON', 'Zebra'])).toEqual(['', 'Caja vieja', 'EPSON', 'Zebra']);
		expect(names('EPSON', ['EPSON', 'Zebra'])).toEqual(['', 'EPSON', 'Zebra']);
		expect(names(null, [])).toEqual(['']);
	});

	const stored: TerminalSettingsDto = { paper: 'thermal80', series: 'A', autoPrint: true, printerName: 'EPSON' };

	it('shows what the back end stored after a save, and any edit clears the saved mark', async () => {
		const sent: TerminalSettingsDto[] = [];
		const form = new ReceiptSettingsForm(async (settings) => {
			sent.push(settings);
			return { ...settings, series: settings.series.trim().toUpperCase() };
		});
		form.take(stored);
		form.edit({ series: ' b ' });
		form.setPaper('pdf');
		await form.save();
		// The printer stays in the settings while the paper is PDF.
		expect(sent).toEqual([{ paper: 'pdf', series: ' b ', autoPrint: true, printerName: 'EPSON' }]);
		expect(form.copy?.series).toBe('B');
		expect(form.saved).toBe(true);

		form.choosePrinter('');
		expect(form.copy?.printerName).toBeNull();
		expect(form.saved).toBe(false);
	});

	it('keeps what was typed when the save is refused', async () => {
		const refusal = { code: 'validation', message: 'La serie debe tener de 1 a 6 letras o números.' };
		const form = new ReceiptSettingsForm(() => Promise.reject(refusal));
		form.take(stored);
		form.edit({ series: 'A-1' });
		await form.save();
		expect(form.error).toBe(refusal.message);
		expect(form.copy?.series).toBe('A-1');
		expect([form.saved, form.saving]).toEqual([false, false]);
	});
});
