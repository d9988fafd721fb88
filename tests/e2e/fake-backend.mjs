// A stand-in for `tarvel-nova --serve`: serves the built page and answers /__ipc/<name> with
// canned replies, for what the real program cannot be made to do on demand (refusals of any shape,
// a failing start-up, an update that is ready). It speaks the same envelope:
// {"ok":true,"value":…} or {"ok":false,"error":…}.
//
//   TARVEL_WEB_BUILD_DIR=<built web folder> node fake-backend.mjs [--port N]
//                                         prints TARVEL_URL=http://127.0.0.1:<port>/
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';

/** The built web folder the program embeds; the build passes it (<build>/ui-work/build). */
function buildDir() {
	const dir = process.env.TARVEL_WEB_BUILD_DIR;
	if (!dir) throw new Error('TARVEL_WEB_BUILD_DIR is not set: run these tests through CTest, or set it to the built web folder');
	return dir;
}

const MEDIA_TYPES = {
	'.html': 'text/html; charset=utf-8',
	'.js': 'text/javascript; charset=utf-8',
	'.css': 'text/css; charset=utf-8',
	'.json': 'application/json',
	'.png': 'image/png',
	'.svg': 'image/svg+xml',
	'.woff': 'font/woff',
	'.woff2': 'font/woff2'
};

const CASHIER_PERMISSIONS = ['sell', 'view_cash', 'open_close_cash', 'grant_credit', 'receive_credit_payments'];
const ADMIN_PERMISSIONS = [
	'sell',
	'view_cash',
	'grant_credit',
	'receive_credit_payments',
	'manage_catalog',
	'void_sale',
	'apply_large_discount',
	'manage_purchases',
	'adjust_stock',
	'view_all_reports',
	'manage_settings'
];

export const USERS = {
	cajero: {
		password: 'clave',
		user: { id: 2, username: 'cajero', displayName: 'camila Ríos', role: 'cashier', active: true, permissions: CASHIER_PERMISSIONS, signsInThroughWeb: false }
	},
	admin: {
		password: 'clave',
		user: { id: 1, username: 'admin', displayName: 'Andrés Mejía', role: 'admin', active: true, permissions: ADMIN_PERMISSIONS, signsInThroughWeb: false }
	}
};

/** A refusal as the back end sends it. */
export class Refusal extends Error {
	constructor(error) {
		super(typeof error === 'string' ? error : error?.message);
		this.error = error;
	}
}

function defaultHandlers(state) {
	return {
		auth_restore_session: () => state.user,
		auth_login: ({ username, password }) => {
			const entry = USERS[String(username).trim().toLowerCase()];
			if (!entry || entry.password !== password) {
				throw new Refusal({ code: 'invalid_credentials', message: 'Usuario o contraseña incorrectos.' });
			}
			state.user = entry.user;
			return entry.user;
		},
		auth_google_login: () => {
			throw new Refusal({ code: 'validation', message: 'El acceso con Google no está configurado en este equipo.' });
		},
		auth_logout: () => {
			state.user = null;
			return null;
		},
		update_status: () => ({
			enabled: true,
			currentVersion: '0.5.1',
			ready: state.updateReady ? { version: '0.6.0', notes: null } : null,
			lastCheckMs: null,
			lastError: null
		}),
		local_backup_restore_notice: () => state.restoreNotice,
		__window_minimize: () => null,
		__window_toggle_maximize: () => null,
		__window_close: () => null,
		__window_start_dragging: () => null
	};
}

/**
 * Starts the fake on a port chosen by the system. `handlers` replace or add command answers;
 * a handler throws `Refusal` to refuse. Every call is recorded in `calls` as {name, args}.
 */
export async function startFakeBackend({ handlers = {}, user = null, updateReady = false, restoreNotice = null, port = 0 } = {}) {
	buildDir();
	const state = { user, updateReady, restoreNotice };
	const table = { ...defaultHandlers(state), ...handlers };
	const calls = [];

	const server = createServer(async (request, response) => {
		try {
			const url = new URL(request.url ?? '/', 'http://127.0.0.1');
			if (request.method === 'POST' && url.pathname.startsWith('/__ipc/')) {
				const name = decodeURIComponent(url.pathname.slice('/__ipc/'.length));
				const body = await readBody(request);
				const args = body ? JSON.parse(body) : {};
				calls.push({ name, args });
				const envelope = await answer(table, name, args);
				response.writeHead(200, { 'Content-Type': 'application/json' });
				response.end(JSON.stringify(envelope));
				return;
			}
			const file = await findFile(url.pathname);
			response.writeHead(200, { 'Content-Type': MEDIA_TYPES[extname(file.path)] ?? 'application/octet-stream' });
			response.end(file.bytes);
		} catch (error) {
			response.writeHead(500, { 'Content-Type': 'text/plain' });
			response.end(String(error));
		}
	});

	await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
	const address = server.address();
	return {
		url: `http://127.0.0.1:${address.port}/`,
		calls,
		state,
		close: () => new Promise((resolve) => server.close(resolve))
	};
}

async function answer(table, name, args) {
	const handler = table[name];
	if (!handler) return { ok: false, error: { code: 'internal', message: 'Ocurrió un error inesperado. Inténtalo de nuevo.' } };
	try {
		return { ok: true, value: (await handler(args)) ?? null };
	} catch (error) {
		if (error instanceof Refusal) return { ok: false, error: error.error };
		throw error;
	}
}

function readBody(request) {
	return new Promise((resolve, reject) => {
		const chunks = [];
		request.on('data', (chunk) => chunks.push(chunk));
		request.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
		request.on('error', reject);
	});
}

// The program's own lookup order: the path, then with ".html", then "/index.html", then the page file.
async function findFile(pathname) {
	const relative = normalize(decodeURIComponent(pathname)).replace(/^[/\\]+/, '');
	if (relative.startsWith('..')) throw new Error('outside the site');
	const candidates = relative === '' ? ['index.html'] : [relative, `${relative}.html`, `${relative}/index.html`, 'index.html'];
	const root = buildDir();
	for (const candidate of candidates) {
		const path = join(root, candidate);
		try {
			return { path, bytes: await readFile(path) };
		} catch {
			// try the next form
		}
	}
	throw new Error(`no page file in ${root}`);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
	const portIndex = process.argv.indexOf('--port');
	const port = portIndex > 0 ? Number(process.argv[portIndex + 1]) : 0;
	const fake = await startFakeBackend({ port });
	console.log(`TARVEL_URL=${fake.url}`);
}
