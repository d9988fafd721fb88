import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, PROGRAM_UNREACHABLE, shellCall, uploadFile } from './bridge';

afterEach(() => {
	vi.unstubAllGlobals();
});

function desktopHost(reply: (message: { cmd: string; args: Record<string, unknown> }) => Promise<unknown>) {
	const postMessage = vi.fn(reply);
	vi.stubGlobal('window', { webkit: { messageHandlers: { tarvel: { postMessage } } } });
	return postMessage;
}

function browserHost(respond: () => Response | Promise<Response>) {
	vi.stubGlobal('window', {});
	const fetch = vi.fn(async (_url: string, _init: RequestInit) => respond());
	vi.stubGlobal('fetch', fetch);
	return fetch;
}

const refusal = { code: 'validation', message: 'Abre la caja antes de vender.' };

describe('desktop window host', () => {
	it('sends the command and its arguments and reads the envelope text', async () => {
		const post = desktopHost(async () => JSON.stringify({ ok: true, value: { id: 'x', name: 'Bebidas' } }));
		await expect(invoke('catalog_save_category', { id: null, name: 'Bebidas' })).resolves.toEqual({ id: 'x', name: 'Bebidas' });
		expect(post).toHaveBeenCalledWith({ cmd: 'catalog_save_category', args: { id: null, name: 'Bebidas' } });
	});

	it.each([
		{ name: 'a refused command rejects with its {code, message}', reply: async () => JSON.stringify({ ok: false, error: refusal }), error: refusal },
		{ name: 'a shell refusal in the envelope rejects with its text', reply: async () => JSON.stringify({ ok: false, error: 'No permitido.' }), error: 'No permitido.' },
		{ name: 'a rejection of the message handler passes through', reply: () => Promise.reject('Sin manejador.'), error: 'Sin manejador.' },
		{ name: 'an unreadable reply rejects with a text', reply: async () => 'not json', error: 'La respuesta del programa no se pudo leer.' }
	])('$name', async ({ reply, error }) => {
		desktopHost(reply);
		await expect(invoke('cash_status', {})).rejects.toEqual(error);
	});

	it('a command answering nothing resolves with null', async () => {
		desktopHost(async () => JSON.stringify({ ok: true, value: null }));
		await expect(invoke('cash_status', {})).resolves.toBeNull();
	});

	it('shell operations take the same road', async () => {
		const post = desktopHost(async () => JSON.stringify({ ok: true, value: '/home/caja/copia.db' }));
		const filters = [{ name: 'Base de datos TARVEL NOVA', extensions: ['db'] }];
		await expect(shellCall('__dialog_open', { title: 'Abrir', filters, defaultPath: null })).resolves.toBe('/home/caja/copia.db');
		expect(post).toHaveBeenCalledWith({ cmd: '__dialog_open', args: { title: 'Abrir', filters, defaultPath: null } });
	});
});

describe('browser host', () => {
	it('posts the arguments to /__ipc/<name> with the session cookie', async () => {
		const fetch = browserHost(() => Response.json({ ok: true, value: 3 }));
		await expect(invoke('inventory_low_count', {})).resolves.toBe(3);
		const [url, init] = fetch.mock.calls[0]!;
		expect(url).toBe('/__ipc/inventory_low_count');
		expect(init).toMatchObject({ method: 'POST', body: '{}', credentials: 'same-origin' });
		expect(new Headers(init.headers).get('Content-Type')).toBe('application/json');
	});

	it.each([
		{ name: 'a refused command', response: () => Response.json({ ok: false, error: refusal }), error: refusal },
		// An HTTP error shows the back end's rejection or the page's own sentence, never its body.
		{ name: 'a refusal before the command, with a text body', response: () => new Response('Forbidden', { status: 403 }), error: 'El programa rechazó la solicitud (código 403).' },
		{ name: 'a refusal before the command, without a body', response: () => new Response('', { status: 401 }), error: 'El programa rechazó la solicitud (código 401).' },
		{ name: 'a refusal with the back end’s rejection', response: () => Response.json({ ok: false, error: refusal }, { status: 413 }), error: refusal },
		{ name: 'a refusal with a shell’s text in its envelope', response: () => Response.json({ ok: false, error: 'invalid args `args`' }, { status: 413 }), error: 'El programa rechazó la solicitud (código 413).' },
		{ name: 'a refusal whose envelope says it succeeded', response: () => Response.json({ ok: true, value: 1 }, { status: 500 }), error: 'El programa rechazó la solicitud (código 500).' },
		{ name: 'a body that is not an envelope', response: () => Response.json({ value: 1 }), error: 'La respuesta del programa no se pudo leer.' }
	])('$name rejects with what the user should read', async ({ response, error }) => {
		browserHost(response);
		await expect(invoke('cash_open', { openingFloat: 50000 })).rejects.toEqual(error);
	});
});

describe('file upload in browser mode', () => {
	const copy = new Blob(['SQLite format 3\u0000'], { type: 'application/octet-stream' });

	it('posts the file as the whole body of /__upload/<name> with the session cookie', async () => {
		const fetch = browserHost(() => Response.json({ ok: true, value: null }));
		await expect(uploadFile('local_backup_restore_upload', copy)).resolves.toBeNull();
		const [url, init] = fetch.mock.calls[0]!;
		expect(url).toBe('/__upload/local_backup_restore_upload');
		expect(init).toMatchObject({ method: 'POST', body: copy, credentials: 'same-origin' });
		expect(new Headers(init.headers).get('Content-Type')).toBe('application/octet-stream');
	});

	it.each([
		{ name: 'a refused restore', respond: () => Response.json({ ok: false, error: refusal }), error: refusal },
		{ name: 'a file too large', respond: () => Response.json({ ok: false, error: refusal }, { status: 413 }), error: refusal },
		{ name: 'a request without its length', respond: () => new Response('Length Required', { status: 411 }), error: 'El programa rechazó la solicitud (código 411).' },
		// A restore that succeeds restarts the program, which drops the connection instead of answering.
		{ name: 'a dropped connection', respond: () => Promise.reject(new TypeError('Failed to fetch')), error: PROGRAM_UNREACHABLE }
	])('$name rejects as a call would', async ({ respond, error }) => {
		browserHost(respond);
		await expect(uploadFile('local_backup_restore_upload', copy)).rejects.toEqual(error);
	});
});
