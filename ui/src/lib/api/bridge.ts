/**
 * The one road from the page to the program.
 *
 * The same build runs in two hosts, told apart at the moment of each call:
 *
 * - The desktop window (WebKitGTK): `window.webkit.messageHandlers.tarvel.postMessage({cmd, args})`.
 *   The promise it returns resolves with the reply envelope as JSON text (object key order does
 *   not survive the WebKit bridge, so the program sends text).
 * - Browser mode (`tarvel-nova --serve`): `POST /__ipc/<name>` with the arguments as the JSON body,
 *   authorised by the session cookie set when the start address was opened; HTTP 200 carries the
 *   same envelope as JSON. An HTTP error may carry a failed envelope with the back end's rejection
 *   (a file too large); any other body it has is not for the user.
 *
 * Envelope: `{"ok":true,"value":<reply>}` or `{"ok":false,"error":<rejection>}`, where the rejection
 * is the back end's `{code, message}` or a plain text when the shell itself refused the call.
 *
 * Besides the program's commands, the page calls these operations of the shell, by the same road:
 *
 * | name                       | arguments                                                   | reply          |
 * |----------------------------|-------------------------------------------------------------|----------------|
 * | `__window_minimize`        | {}                                                          | null           |
 * | `__window_toggle_maximize` | {}                                                          | null           |
 * | `__window_close`           | {}                                                          | null           |
 * | `__window_start_dragging`  | {}                                                          | null           |
 * | `__dialog_open`            | {title, filters: [{name, extensions}], defaultPath}         | path or null   |
 * | `__dialog_save`            | {title, filters: [{name, extensions}], defaultPath}         | path or null   |
 * | `__save_file`              | {path, bytes: number[]} or {path, text}                     | null           |
 * | `__read_file`              | {path}                                                      | text           |
 * | `__open_url`               | {url}                                                       | null           |
 *
 * `__save_file` writes only the path just chosen in the save dialog, and `__read_file` reads only
 * the one just chosen in the open dialog. In browser mode the window operations do nothing, and
 * files are saved by the browser's own download and read from its file picker (see files.ts), so
 * `__dialog_save`, `__save_file` and `__read_file` are only used in the desktop window.
 *
 * A file too large to travel inside the JSON arguments (a database copy to restore) goes in browser
 * mode to `POST /__upload/<name>` as the request's whole body, with the same cookie; the answer is
 * the same envelope.
 */
import type {
	CommandArgs,
	CommandName,
	CommandReply,
	ShellOperationName,
	ShellOperations,
	UploadCommandName,
	UploadCommands
} from './commands';

export type Envelope = { ok: true; value: unknown } | { ok: false; error: unknown };

/** What a call rejects with in browser mode when the program could not be reached at all. */
export const PROGRAM_UNREACHABLE = 'No se pudo comunicar con el programa.';

/** What a refused call rejects with when the reply could not be read at all. */
const UNREADABLE_REPLY = 'La respuesta del programa no se pudo leer.';

export type Host = 'desktop' | 'browser';

function messageHandler(): TarvelMessageHandler | undefined {
	return typeof window === 'undefined' ? undefined : window.webkit?.messageHandlers?.tarvel;
}

export function currentHost(): Host {
	return messageHandler() ? 'desktop' : 'browser';
}

function isEnvelope(value: unknown): value is Envelope {
	return typeof value === 'object' && value !== null && typeof (value as { ok?: unknown }).ok === 'boolean';
}

/** Resolves with the value of a successful envelope and rejects with the error of a failed one. */
export function openEnvelope(raw: unknown): unknown {
	let envelope: unknown = raw;
	if (typeof raw === 'string') {
		try {
			envelope = JSON.parse(raw);
		} catch {
			throw UNREADABLE_REPLY;
		}
	}
	if (!isEnvelope(envelope)) throw UNREADABLE_REPLY;
	if (envelope.ok) return envelope.value ?? null;
	throw envelope.error;
}

async function sendToDesktop(handler: TarvelMessageHandler, name: string, args: object): Promise<unknown> {
	// A refusal by the message handler itself arrives as a rejected promise, not as an envelope.
	const raw = await handler.postMessage({ cmd: name, args: { ...args } });
	return openEnvelope(raw);
}

/**
 * What a call answered with an HTTP error rejects with: the back end's rejection when the program
 * sent one in a failed envelope (a file too large), or else a sentence of the page's own. The body
 * itself (a status text in English, a shell's refusal) is never shown.
 */
async function refusalOf(response: Response): Promise<unknown> {
	const text = await response.text().catch(() => '');
	try {
		const envelope: unknown = JSON.parse(text);
		if (isEnvelope(envelope) && !envelope.ok && isRejection(envelope.error)) return envelope.error;
	} catch {
		// Not an envelope: the page's own sentence below.
	}
	return `El programa rechazó la solicitud (código ${response.status}).`;
}

function isRejection(value: unknown): value is { code: string; message: string } {
	if (typeof value !== 'object' || value === null) return false;
	const { code, message } = value as { code?: unknown; message?: unknown };
	return typeof code === 'string' && typeof message === 'string' && message !== '';
}

async function postOverHttp(path: string, body: BodyInit, contentType: string): Promise<unknown> {
	let response: Response;
	try {
		response = await fetch(path, {
			method: 'POST',
			headers: { 'Content-Type': contentType },
			body,
			credentials: 'same-origin'
		});
	} catch {
		throw PROGRAM_UNREACHABLE;
	}
	if (!response.ok) throw await refusalOf(response);
	let reply: unknown;
	try {
		reply = await response.json();
	} catch {
		throw UNREADABLE_REPLY;
	}
	return openEnvelope(reply);
}

function send(name: string, args: object): Promise<unknown> {
	const handler = messageHandler();
	if (handler) return sendToDesktop(handler, name, args);
	return postOverHttp('/__ipc/' + encodeURIComponent(name), JSON.stringify(args), 'application/json');
}

/** The signature of `invoke`, so that adapters can be built on a stand-in in tests. */
export type Invoke = <K extends CommandName>(name: K, args: CommandArgs<K>) => Promise<CommandReply<K>>;

/**
 * Calls a command of the program. The reply is trusted to have the shape the command table
 * declares: the program is built from the same table of records.
 */
export const invoke: Invoke = async (name, args) => (await send(name, args)) as never;

/** Calls an operation of the desktop shell. */
export async function shellCall<K extends ShellOperationName>(
	name: K,
	args: ShellOperations[K]['args']
): Promise<ShellOperations[K]['reply']> {
	return (await send(name, args)) as never;
}

/** Sends a file the user picked in the browser to a command that takes one (browser mode only). */
export async function uploadFile<K extends UploadCommandName>(name: K, file: Blob): Promise<UploadCommands[K]['reply']> {
	return (await postOverHttp('/__upload/' + encodeURIComponent(name), file, 'application/octet-stream')) as never;
}
