// The real program for the browser tests: a data folder in a temp folder seeded by `tarvel-seed`, and
// `tarvel-nova --serve` started on it. The build passes the programs' paths in TARVEL_NOVA_EXE and
// TARVEL_SEED_EXE.
import { execFile, spawn } from 'node:child_process';
import { rmSync } from 'node:fs';
import { cp, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';

const APP_IDENTIFIER = 'com.kelmorat.tarvel';

// Settings that would connect the program to a real web API or cloud database if the developer's
// shell happens to hold them; the tests run on the local data folder only.
const CLOUD_SETTINGS = ['DATABASE_URL', 'DATABASE_URL_UNPOOLED', 'NEON_BRANCH', 'POS_API_URL'];

function requiredPath(name) {
	const value = process.env[name];
	if (!value) throw new Error(`${name} is not set: run these tests through CTest, or set it to the built program`);
	return value;
}

function programEnvironment(dataHome) {
	const env = { ...process.env, XDG_DATA_HOME: dataHome, TZ: 'UTC' };
	for (const name of CLOUD_SETTINGS) delete env[name];
	delete env.TARVEL_SERVE_TOKEN;
	// Outside the throwaway keyring of tests/support/with-secret-service.sh the program gets no way to a
	// Secret Service, so a test never writes a remembered session into the keyring of whoever runs it.
	if (!process.env.TARVEL_THROWAWAY_KEYRING) {
		for (const name of ['DBUS_SESSION_BUS_ADDRESS', 'DISPLAY', 'WAYLAND_DISPLAY']) delete env[name];
	}
	return env;
}

/** Runs a program to its end; rejects with its output when it fails. */
function runToEnd(file, args, env) {
	return new Promise((resolve, reject) => {
		const child = spawn(file, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
		let output = '';
		child.stdout.on('data', (chunk) => (output += chunk));
		child.stderr.on('data', (chunk) => (output += chunk));
		child.on('error', reject);
		child.on('exit', (code, signal) => {
			if (code === 0) resolve(output);
			else reject(new Error(`${file} ended with ${signal ?? code}:\n${output}`));
		});
	});
}

/** A data folder (the XDG_DATA_HOME) seeded with `users`: {username, role, password, displayName}. */
async function seededDataFolder({ business = 'Tienda de prueba', users }) {
	const root = await mkdtemp(join(tmpdir(), 'tarvel-e2e-data-'));
	const env = programEnvironment(root);
	const userArgs = users.flatMap((user) => [
		'--user',
		`${user.username}:${user.role}:${user.password}:${user.displayName}`
	]);
	await runToEnd(requiredPath('TARVEL_SEED_EXE'), ['--data-dir', join(root, APP_IDENTIFIER), '--business', business, ...userArgs], env);
	return { root };
}

/**
 * Starts `tarvel-nova --serve` on `port`, or on one the system picks, and waits for its address line.
 * Resolves with {url, stop}; `url` is the start address with its token, which sets the session cookie.
 */
function startProgram(env, port = null) {
	const args = port === null ? ['--serve'] : ['--serve', '--port', String(port)];
	const child = spawn(requiredPath('TARVEL_NOVA_EXE'), args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
	let log = '';
	child.stderr.on('data', (chunk) => (log += chunk));
	const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal ?? code)));

	// A program that restarts itself (after a restore) announces its address again.
	let starts = 0;
	const startWaiters = new Set();
	const url = new Promise((resolve, reject) => {
		const lines = createInterface({ input: child.stdout });
		lines.on('line', (line) => {
			if (!line.startsWith('TARVEL_URL=')) return;
			starts += 1;
			resolve(line.slice('TARVEL_URL='.length));
			for (const waiter of startWaiters) waiter();
		});
		child.on('error', reject);
		exited.then((status) => reject(new Error(`tarvel-nova ended before serving (${status}):\n${log}`)));
	});

	return url.then((address) => ({
		url: address,
		/** The program's standard error so far, for failure messages. */
		log: () => log,
		/** How many times the program has announced its address. */
		starts: () => starts,
		/** Resolves once the program has announced its address more than `seen` times. */
		startedAfter(seen) {
			return new Promise((resolve, reject) => {
				const check = () => {
					if (starts <= seen) return;
					startWaiters.delete(check);
					resolve();
				};
				startWaiters.add(check);
				check();
				exited.then((status) => reject(new Error(`tarvel-nova ended (${status}):\n${log}`)));
			});
		},
		/** Ends the program with `signal`: SIGKILL ends it as a crash or a power cut does. */
		async stop(signal = 'SIGTERM') {
			if (child.exitCode === null && child.signalCode === null) child.kill(signal);
			await exited;
		}
	}));
}

// The users every data folder of the browser tests is seeded with. The cashier's display name starts in
// lower case on purpose: the user block shows its first letter in capitals.
export const ADMIN = { username: 'admin', role: 'admin', password: 'Clave-Admin-7', displayName: 'Andrés Mejía' };
export const CASHIER = { username: 'cajero', role: 'cashier', password: 'Clave-Caja-3', displayName: 'camila Ríos' };

// Seeding hashes every password, which takes a while; it is done once per test file and copied per test.
let seededTemplate;
function seededTemplateFolder() {
	seededTemplate ??= seededDataFolder({ users: [ADMIN, CASHIER] }).then((folder) => {
		process.on('exit', () => rmSync(folder.root, { recursive: true, force: true }));
		return folder;
	});
	return seededTemplate;
}

/**
 * A fresh data folder with ADMIN and CASHIER and the program started on it, for one test.
 * `restart()` stops the program and starts it again on the same folder; `close()` stops it and removes the folder.
 * `restart({ samePort: true, signal: 'SIGKILL' })` kills it and starts it on the port it had, as a service
 * brought back after a crash is: a page still open on it then talks to the new program (with the same
 * `TARVEL_SERVE_TOKEN` in `env`, its cookie still opens it).
 * `env` adds variables to the program's environment; `seeded: false` starts it on an empty data folder instead.
 */
export async function startSeededProgram({ env: extra = {}, seeded = true } = {}) {
	const root = await mkdtemp(join(tmpdir(), 'tarvel-e2e-data-'));
	if (seeded) await cp((await seededTemplateFolder()).root, root, { recursive: true });
	const env = { ...programEnvironment(root), ...extra };
	let program;
	try {
		program = await startProgram(env);
	} catch (error) {
		await rm(root, { recursive: true, force: true });
		throw error;
	}
	return {
		get url() {
			return program.url;
		},
		log: () => program.log(),
		starts: () => program.starts(),
		startedAfter: (seen) => program.startedAfter(seen),
		async restart({ samePort = false, signal = 'SIGTERM' } = {}) {
			const port = samePort ? Number(new URL(program.url).port) : null;
			await program.stop(signal);
			program = await startProgram(env, port);
		},
		async close() {
			await program.stop();
			await rm(root, { recursive: true, force: true });
		}
	};
}

/** Runs `body` with a program of its own, its standard error added to any failure's message. */
export async function withSeededProgram(body, options) {
	const program = await startSeededProgram(options);
	try {
		return await body(program);
	} catch (error) {
		error.message += `\n--- tarvel-nova stderr ---\n${program.log()}`;
		throw error;
	} finally {
		await program.close();
	}
}

/**
 * Resolves once the keyring holds a remembered session, which the program writes after the sign-in answered;
 * a program restarted before that would have none to take back.
 */
export async function sessionRemembered() {
	const item = ['service', APP_IDENTIFIER, 'account', 'remembered-session'];
	const lookUp = () =>
		promisify(execFile)('secret-tool', ['lookup', ...item]).then(
			({ stdout }) => stdout !== '',
			() => false
		);
	while (!(await lookUp())) await new Promise((resolve) => setTimeout(resolve, 50));
}
