// The application shell against the fake back end: the sign-in card, the one error-text rule for
// every kind of refusal, the start-up error card, and what the workspace shows per role.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { Refusal, startFakeBackend } from '../fake-backend.mjs';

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

async function signIn(page, username, password) {
	await page.getByLabel('Usuario').fill(username);
	await page.getByLabel('Contraseña', { exact: true }).fill(password);
	await page.getByRole('button', { name: 'Ingresar' }).click();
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

	// Every refusal reaches the card through the same rule, whatever shape it arrives in.
	const refusals = [
		{
			name: 'a back-end refusal shows its message',
			error: { code: 'invalid_credentials', message: 'Usuario o contraseña incorrectos.' },
			shown: 'Usuario o contraseña incorrectos.'
		},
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

	test('a remembered session opens the workspace on the address asked for', async () => {
		const { USERS } = await import('../fake-backend.mjs');
		const { fake, page } = await openWith({ user: USERS.cajero.user, path: 'ajustes' });
		try {
			await page.getByRole('heading', { name: 'Ajustes', level: 1 }).waitFor();
			assert.equal(new URL(page.url()).pathname, '/ajustes');
		} finally {
			await page.close();
			await fake.close();
		}
	});
});

describe('workspace', () => {
	const roles = [
		{
			username: 'cajero',
			nav: ['Inicio', 'Vender', 'Ventas', 'Clientes', 'Caja', 'Ajustes'],
			avatar: 'C',
			role: 'Cajero',
			banner: false
		},
		{
			username: 'admin',
			nav: ['Inicio', 'Productos', 'Inventario', 'Compras', 'Reportes', 'Usuarios', 'Ajustes'],
			avatar: 'A',
			role: 'Administrador',
			banner: true
		}
	];
	for (const expected of roles) {
		test(`${expected.username}: navigation, user block and update banner`, async () => {
			const { fake, page } = await openWith({ updateReady: true });
			try {
				await signIn(page, expected.username, 'clave');
				const nav = page.getByRole('navigation', { name: 'Secciones' });
				await nav.waitFor();
				assert.deepEqual((await nav.getByRole('link').allTextContents()).map((text) => text.trim()), expected.nav);
				assert.equal(await page.locator('.avatar').textContent(), expected.avatar);
				assert.equal(await page.locator('.role').textContent(), expected.role);
				// The check runs for everyone; only an administrator sees its result.
				const banner = page.getByText('La versión 0.6.0 está lista. Instálala cuando no estés en medio de una venta.');
				if (expected.banner) {
					await banner.waitFor();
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
