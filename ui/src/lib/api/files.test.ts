import { afterEach, describe, expect, it, vi } from 'vitest';
import { openTextFileThroughShell, saveTextFile } from './files';

afterEach(() => {
	vi.unstubAllGlobals();
});

/** The desktop window's bridge, answering shell operations from `answers` by name. */
function desktopShell(answers: Record<string, unknown>) {
	const postMessage = vi.fn(async ({ cmd }: { cmd: string }) => JSON.stringify({ ok: true, value: answers[cmd] ?? null }));
	vi.stubGlobal('window', { webkit: { messageHandlers: { tarvel: { postMessage } } } });
	return () => postMessage.mock.calls.map(([message]) => message);
}

const CSV = { name: 'CSV', extensions: ['csv', 'txt'] };

describe('files in the desktop window', () => {
	it('reads the text of the file chosen in the open dialog', async () => {
		const sent = desktopShell({ __dialog_open: '/home/caja/productos.csv', __read_file: 'nombre;precio\n' });
		await expect(openTextFileThroughShell('Elegir archivo CSV', CSV)).resolves.toBe('nombre;precio\n');
		expect(sent()).toEqual([
			{ cmd: '__dialog_open', args: { title: 'Elegir archivo CSV', filters: [CSV], defaultPath: null } },
			{ cmd: '__read_file', args: { path: '/home/caja/productos.csv' } }
		]);
	});

	it('a cancelled open dialog reads nothing', async () => {
		const sent = desktopShell({ __dialog_open: null });
		await expect(openTextFileThroughShell('Elegir archivo CSV', CSV)).resolves.toBeNull();
		expect(sent().map((message) => message.cmd)).toEqual(['__dialog_open']);
	});

	it('saves a text where the save dialog says, and reports a cancelled dialog', async () => {
		let sent = desktopShell({ __dialog_save: '/home/caja/productos.csv' });
		await expect(saveTextFile('productos.csv', '\ufeffnombre')).resolves.toBe(true);
		expect(sent()).toEqual([
			{ cmd: '__dialog_save', args: { title: 'Guardar archivo', filters: [{ name: 'CSV', extensions: ['csv'] }], defaultPath: 'productos.csv' } },
			{ cmd: '__save_file', args: { path: '/home/caja/productos.csv', text: '\ufeffnombre' } }
		]);

		sent = desktopShell({ __dialog_save: null });
		await expect(saveTextFile('productos.csv', 'x')).resolves.toBe(false);
		expect(sent().map((message) => message.cmd)).toEqual(['__dialog_save']);
	});
});
