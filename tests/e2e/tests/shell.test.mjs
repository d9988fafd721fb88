// The application shell against the fake back end, for what the real program cannot be made to do on
// demand: refusals of every shape, a failing start-up, an update that is ready, and a record of the calls.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { Refusal, startFakeBackend } from '../fake-backend.mjs';
import { installFakeWindowShell } from '../fake-window-shell.mjs';
import { signIn } from '../screens.mjs';

let browser;
before(async () => {
	browser = await launchBrowser();
});
after(async () => {
	await browser?.close();
});

async function openWith(options) {
	const fake = await startFakeBackend(options);
	const page = await browser.newPage();
	await page.goto(fake.url + (options?.path ?? ''));
	return { fake, page };
}

describe('sign-in card', () => {
	test('opens focused on the user name with the remember box checked', async () => {
		const { fake, page } = await openWith();
		try {
			await page.getByRole('heading', { name: 'Iniciar sesión' }).waitFor();
			assert.equal(await page.getByLabel('Usuario').evaluate((el) => el === document.activeElement), true);
			assert.equal(await page.getByLabel('Mantener sesión abierta').isChecked(), true);
			assert.equal(await page.getByLabel('Contraseña', { exact: true }).getAttribute('type'), 'password');
			await page.getByRole('button', { name: 'Mostrar' }).click();
			assert.equal(await page.getByLabel('Contraseña', { exact: true }).getAttribute('type'), 'text');
			assert.equal(await page.getByRole('button', { name: 'Ocultar' }).count(), 1);
		} finally {
			await page.close();
			await fake.close();
		}
	});

	// Every refusal reaches the card through the same rule, whatever shape it arrives in (the program's
	// own refusals with a message are shown by the tests against the real program).
	const refusals = [
		{ name: 'a refusal of the shell is a plain text shown as it is', error: 'Comando no permitido.', shown: 'Comando no permitido.' },
		{
			name: 'a refusal without a message gets the general sentence',
			error: { code: 'internal' },
			shown: 'Ocurrió un error inesperado. Inténtalo de nuevo.'
		},
		{
			name: 'an empty message gets the general sentence',
			error: { code: 'validation', message: '' },
			shown: 'Ocurrió un error inesperado. Inténtalo de nuevo.'
		}
	];
	for (const refusal of refusals) {
		test(refusal.name, async () => {
			const { fake, page } = await openWith({
				handlers: {
					auth_login: () => {
						throw new Refusal(refusal.error);
					}
				}
			});
			try {
				await signIn(page, 'cajero', 'mala');
				assert.equal(await page.getByRole('alert').textContent(), refusal.shown);
				assert.equal(await page.getByLabel('Contraseña', { exact: true }).inputValue(), '');
				assert.equal(await page.getByLabel('Usuario').inputValue(), 'cajero');
			} finally {
				await page.close();
				await fake.close();
			}
		});
	}

	test('a blank user name or an empty password is refused without calling the back end', async () => {
		const { fake, page } = await openWith();
		try {
			for (const [username, password] of [
				['   ', 'clave'],
				['cajero', '']
			]) {
				await signIn(page, username, password);
				assert.equal(await page.getByRole('alert').textContent(), 'Ingresa tu usuario y contraseña.');
			}
			assert.deepEqual(
				fake.calls.filter((call) => call.name === 'auth_login'),
				[]
			);
		} finally {
			await page.close();
			await fake.close();
		}
	});

	test('the user name goes as typed and a password of blanks is sent', async () => {
		const { fake, page } = await openWith();
		try {
			await signIn(page, ' Cajero ', '   ');
			await page.getByRole('alert').waitFor();
			const login = fake.calls.find((call) => call.name === 'auth_login');
			assert.deepEqual(login.args, { username: ' Cajero ', password: '   ', remember: true });
		} finally {
			await page.close();
			await fake.close();
		}
	});
});

describe('start-up', () => {
	test('a failed restore shows the error card and "Reintentar" tries again', async () => {
		let attempts = 0;
		const { fake, page } = await openWith({
			handlers: {
				auth_restore_session: () => {
					attempts += 1;
					if (attempts === 1) throw new Refusal({ code: 'internal', message: 'Ocurrió un error inesperado. Inténtalo de nuevo.' });
					return null;
				}
			}
		});
		try {
			await page.getByRole('heading', { name: 'No se pudo iniciar' }).waitFor();
			assert.equal(await page.getByRole('alert').textContent(), 'Ocurrió un error inesperado. Inténtalo de nuevo.');
			await page.getByRole('button', { name: 'Reintentar' }).click();
			await page.getByRole('heading', { name: 'Iniciar sesión' }).waitFor();
			assert.equal(attempts, 2);
		} finally {
			await page.close();
			await fake.close();
		}
	});

	test('keys typed ahead while it runs press no window button, and the sign-in form then has the keyboard', async () => {
		let answerRestore;
		const restoreAnswered = new Promise((resolve) => (answerRestore = resolve));
		const fake = await startFakeBackend({ handlers: { auth_restore_session: () => restoreAnswered } });
		const page = await browser.newPage();
		try {
			const shell = await installFakeWindowShell(page);
			await page.goto(fake.url);
			await page.getByRole('status').filter({ hasText: 'Cargando…' }).waitFor();
			await page.keyboard.type('cajero');
			await page.keyboard.press('Tab');
			await page.keyboard.type('clave');
			await page.keyboard.press('Enter');
			answerRestore(null);

			await page.getByRole('heading', { name: 'Iniciar sesión' }).waitFor();
			assert.deepEqual(await shell.calls(), []);
			assert.equal(await page.getByLabel('Usuario').evaluate((field) => field === document.activeElement), true);
			await page.keyboard.type('cajero');
			await page.keyboard.press('Tab');
			await page.keyboard.type('clave');
			await page.keyboard.press('Enter');
			await page.getByRole('navigation', { name: 'Secciones' }).waitFor();
		} finally {
			answerRestore(null);
			await page.close();
			await fake.close();
		}
	});
});

describe('workspace', () => {
	// The check runs for everyone; only a holder of manage_settings sees its result.
	const roles = [
		{ username: 'cajero', banner: false },
		{ username: 'admin', banner: true }
	];
	for (const expected of roles) {
		test(`${expected.username}: the update banner`, async () => {
			const { fake, page } = await openWith({ updateReady: true });
			try {
				await signIn(page, expected.username, 'clave');
				await page.getByRole('navigation', { name: 'Secciones' }).waitFor();
				const banner = page.getByText('La versión 0.6.0 está lista. Instálala cuando no estés en medio de una venta.');
				if (expected.banner) {
					await banner.waitFor();
					await page.getByRole('link', { name: 'Ver en Ajustes' }).click();
					await page.getByRole('heading', { name: 'Ajustes', level: 1 }).waitFor();
					assert.equal(new URL(page.url()).pathname, '/ajustes');
				} else {
					await page.waitForFunction(() =>
						performance.getEntriesByType('resource').some((entry) => entry.name.endsWith('/__ipc/update_status'))
					);
					await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50))));
					assert.equal(await banner.count(), 0);
				}
				assert.ok(fake.calls.some((call) => call.name === 'update_status'));
			} finally {
				await page.close();
				await fake.close();
			}
		});
	}

	// A start that could not open a restored database and went back to the one before tells whoever can
	// restore, once signed in; a cashier is not asked.
	const restoreNotice = 'La base restaurada no se pudo abrir, así que se volvió a la base de antes de la restauración.';
	for (const expected of [
		{ username: 'cajero', toast: false },
		{ username: 'admin', toast: true }
	]) {
		test(`${expected.username}: the notice of a restore undone at start`, async () => {
			const { fake, page } = await openWith({ restoreNotice });
			try {
				await signIn(page, expected.username, 'clave');
				await page.getByRole('navigation', { name: 'Secciones' }).waitFor();
				if (expected.toast) {
					await page.getByText(restoreNotice).waitFor();
				} else {
					await page.waitForFunction(() =>
						performance.getEntriesByType('resource').some((entry) => entry.name.endsWith('/__ipc/update_status'))
					);
					assert.equal(await page.getByText(restoreNotice).count(), 0);
					assert.equal(fake.calls.some((call) => call.name === 'local_backup_restore_notice'), false);
				}
			} finally {
				await page.close();
				await fake.close();
			}
		});
	}

	test('an unknown address shows the error page inside the layout', async () => {
		const { USERS } = await import('../fake-backend.mjs');
		const { fake, page } = await openWith({ user: USERS.admin.user, path: 'no-existe' });
		try {
			await page.getByRole('heading', { name: '404' }).waitFor();
			assert.equal(await page.getByText('Not Found').count(), 1);
			assert.equal(await page.getByRole('navigation', { name: 'Secciones' }).count(), 1);
		} finally {
			await page.close();
			await fake.close();
		}
	});
});
