// The users page against the real program: with POS_API_URL pointing at a fake web API, an administrator
// who signed in through the web lists, creates, edits, deactivates and sets the password of users, and
// the test reads what reached the web; an administrator who signed in with this till's password, whom the
// web does not know, stays signed in and is told why no list is shown; a web administrator whose session
// the till kept across a start signs in to the web again on the page; a list the web out of reach could
// not give is told as such; without the web API the page says why nothing can be done. The remembered
// session lives in the Secret Service, so this file runs inside a throwaway keyring.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { after, before, beforeEach, describe, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { checkLayout, WINDOW_SIZES } from '../layout.mjs';
import { startFakeWebApi } from '../fake-web-api.mjs';
import { ADMIN, sessionRemembered, startSeededProgram, withSeededProgram } from '../program.mjs';
import {
	compact,
	goTo,
	holdNextCall,
	navigation,
	secondClickOfDoubleClick,
	signedInPage,
	signIn,
	signInHeading,
	toast,
	typeKeyByKey
} from '../screens.mjs';
import { asAdmin, commandCaller } from '../shop.mjs';

const WEB_ADMIN = { id: 7, username: 'ana', displayName: 'Ana Torres', role: 'admin', password: 'clave-ana-web' };
const LUZ = { id: 8, username: 'luz', displayName: 'Luz Pérez', role: 'cashier', password: 'clave-luz-web' };
const PEDRO = { id: 9, username: 'pedro', displayName: 'Pedro Gil', role: 'cashier', password: 'clave-pedro-web' };

let browser;
before(async () => {
	browser = await launchBrowser();
});
after(async () => {
	await browser?.close();
});

const registered = (page) =>
	page.locator('section').filter({ has: page.getByRole('heading', { name: 'Usuarios registrados' }) });
const userRow = (page, name) =>
	registered(page).locator('.row').filter({ has: page.getByRole('heading', { name, exact: true }) });
const rowTexts = async (page) => (await registered(page).locator('.row').allTextContents()).map(compact);
const newUserForm = (page) =>
	page.locator('section').filter({ has: page.getByRole('heading', { name: 'Agregar usuario' }) });
const TILL_USER_SENTENCE =
	'Para administrar usuarios ingresa con un usuario de la web; el tuyo entra solo en este equipo.';
const WEB_SESSION_ENDED = 'Tu sesión de la web terminó. Ingresa de nuevo para administrar usuarios.';
const LIST_NOT_LOADED = 'No se pudo cargar la lista de usuarios. Ocurrió un error inesperado. Inténtalo de nuevo.';

/** Neither a count of users nor a form for a new one stands beside a list that is not there. */
async function assertNoCountNorForm(page, when) {
	assert.equal(await page.locator('.summary').count(), 0, `no count ${when}`);
	assert.equal(await newUserForm(page).count(), 0, `no new-user form ${when}`);
}

/** Opens "Usuarios" through the navigation, the window's only way to it. */
async function openUsersFromHome(page) {
	const sections = navigation(page);
	await sections.getByRole('link', { name: 'Inicio' }).click();
	await page.waitForURL((url) => url.pathname === '/');
	await sections.getByRole('link', { name: 'Usuarios' }).click();
}

/** Answers whether the sign-in form has shown on `page` at any moment since this was called. */
async function watchForSignIn(page) {
	await page.evaluate(() => {
		const shown = () =>
			[...document.querySelectorAll('h1, h2, h3')].some((heading) => heading.textContent.trim() === 'Iniciar sesión');
		window.signInShown = shown();
		new MutationObserver(() => (window.signInShown ||= shown())).observe(document.body, {
			childList: true,
			subtree: true,
			characterData: true
		});
	});
	return () => page.evaluate(() => window.signInShown);
}

describe('users page with the web API', { concurrency: false }, () => {
	let web;
	let program;
	let page;

	before(async () => {
		web = await startFakeWebApi({ users: [WEB_ADMIN, LUZ, PEDRO] });
		program = await startSeededProgram({ env: { POS_API_URL: web.url } });
		// The web's users belong to the business the terminal is bound to.
		const ipc = commandCaller(program.url);
		web.state.businessId = (await asAdmin(ipc, () => ipc('business_get'))).business.id;
		page = await signedInPage(browser, program, WEB_ADMIN);
		await goTo(page, '/usuarios');
		await userRow(page, PEDRO.displayName).waitFor();
	});

	after(async () => {
		await page?.close();
		await program?.close();
		await web?.close();
	});

	beforeEach(() => {
		web.state.requests.length = 0;
	});

	const sentToUsers = () =>
		web.state.requests
			.filter((request) => request.path === '/api/pos/users')
			.map(({ method, body }) => ({ method, body }));

	test("lists the business's users", async () => {
		assert.equal(compact(await page.locator('.summary').textContent()), 'Equipodelatienda3usuariosUsuariosdelnegocio');
		assert.deepEqual(await rowTexts(page), [
			'AnaTorresana·AdministradorDesactivarEditarContraseña',
			'LuzPérezluz·CajeroDesactivarEditarContraseña',
			'PedroGilpedro·CajeroDesactivarEditarContraseña'
		]);
	});

	test('creates a user with the values as typed and keeps the role for the next one', async () => {
		const form = newUserForm(page);
		const create = form.getByRole('button', { name: 'Crear usuario' });
		assert.equal(await create.isDisabled(), true);
		await typeKeyByKey(form.getByLabel('Usuario'), 'leo');
		await typeKeyByKey(form.getByLabel('Nombre visible'), ' Leo Brand ');
		await typeKeyByKey(form.getByLabel('Contraseña inicial'), 'clave-leo-123');
		await form.getByLabel('Rol').selectOption({ label: 'Administrador' });
		await create.click();

		await toast(page, 'Usuario creado.').waitFor();
		await userRow(page, 'Leo Brand').waitFor();
		assert.equal((await rowTexts(page)).at(-1), 'LeoBrandleo·AdministradorDesactivarEditarContraseña');
		for (const label of ['Usuario', 'Nombre visible', 'Contraseña inicial']) {
			assert.equal(await form.getByLabel(label).inputValue(), '', `${label} is cleared`);
		}
		assert.equal(await form.getByLabel('Rol').inputValue(), 'admin');
		assert.deepEqual(sentToUsers(), [
			{
				method: 'POST',
				body: { displayName: ' Leo Brand ', password: 'clave-leo-123', role: 'admin', username: 'leo' }
			}
		]);
	});

	test('an edit with a blank name sends nothing; a named one changes only that row', async () => {
		await userRow(page, LUZ.displayName).getByRole('button', { name: 'Editar' }).click();
		const name = registered(page).getByLabel('Nombre');
		assert.equal(await name.inputValue(), LUZ.displayName);
		await typeKeyByKey(name, '   ');
		await registered(page).getByRole('button', { name: 'Guardar cambios' }).click();
		assert.equal(await name.isVisible(), true, 'the form stays open');

		await typeKeyByKey(name, ' Luz Marina ');
		await registered(page).getByLabel('Rol').selectOption({ label: 'Administrador' });
		await registered(page).getByRole('button', { name: 'Guardar cambios' }).click();
		await toast(page, 'Usuario actualizado.').waitFor();
		await name.waitFor({ state: 'detached' });
		const row = compact(await userRow(page, 'Luz Marina').textContent());
		assert.equal(row, 'LuzMarinaluz·AdministradorDesactivarEditarContraseña');
		// Requests are recorded in order: a blank-name save would have come first.
		const edit = { displayName: 'Luz Marina', id: LUZ.id, role: 'admin' };
		assert.deepEqual(sentToUsers(), [{ method: 'PATCH', body: edit }]);
	});

	test('deactivating a user flips only that row, without a reload', async () => {
		await userRow(page, PEDRO.displayName).getByRole('button', { name: 'Desactivar', exact: true }).click();
		await userRow(page, PEDRO.displayName).getByRole('button', { name: 'Activar', exact: true }).waitFor();
		assert.equal(await registered(page).getByRole('button', { name: 'Activar', exact: true }).count(), 1);
		assert.equal(await registered(page).getByRole('button', { name: 'Desactivar', exact: true }).count(), 3);
		assert.deepEqual(sentToUsers(), [{ method: 'PATCH', body: { action: 'active', active: false, id: PEDRO.id } }]);
	});

	test('a double click on "Desactivar" sends one change, its second click at once or after the change', async () => {
		const row = userRow(page, 'Luz Marina');
		await row.getByRole('button', { name: 'Desactivar', exact: true }).dblclick();
		await row.getByRole('button', { name: 'Activar', exact: true }).waitFor();
		assert.deepEqual(sentToUsers(), [{ method: 'PATCH', body: { action: 'active', active: false, id: LUZ.id } }]);

		const activate = row.getByRole('button', { name: 'Activar', exact: true });
		await activate.click();
		await row.getByRole('button', { name: 'Desactivar', exact: true }).waitFor();
		await secondClickOfDoubleClick(row.getByRole('button', { name: 'Desactivar', exact: true }));
		await userRow(page, PEDRO.displayName).getByRole('button', { name: 'Activar', exact: true }).click();
		await userRow(page, PEDRO.displayName).getByRole('button', { name: 'Desactivar', exact: true }).waitFor();
		// Requests are recorded in order: a change of Luz from the late click would come before Pedro's.
		assert.deepEqual(sentToUsers(), [
			{ method: 'PATCH', body: { action: 'active', active: false, id: LUZ.id } },
			{ method: 'PATCH', body: { action: 'active', active: true, id: LUZ.id } },
			{ method: 'PATCH', body: { action: 'active', active: true, id: PEDRO.id } }
		]);
	});

	test('in the smallest window the edit form keeps the name field at a usable width', async () => {
		await page.setViewportSize(WINDOW_SIZES[1]);
		try {
			await userRow(page, PEDRO.displayName).getByRole('button', { name: 'Editar' }).click();
			const name = registered(page).getByLabel('Nombre');
			const { width } = await name.boundingBox();
			assert.ok(width >= 200, `the name field is ${width} px wide`);
			await checkLayout(page, 'usuarios-editar');
		} finally {
			await page.setViewportSize(WINDOW_SIZES[0]);
		}
	});

	test('a new password is asked in a dialog and sent as typed', async () => {
		await userRow(page, PEDRO.displayName).getByRole('button', { name: 'Contraseña' }).click();
		const dialog = page.getByRole('dialog', { name: 'Restablecer contraseña' });
		const field = dialog.getByLabel('Nueva contraseña (mínimo 10 caracteres):');
		assert.equal(await field.getAttribute('type'), 'password');
		const reset = dialog.getByRole('button', { name: 'Restablecer' });
		assert.equal(await reset.isDisabled(), true);

		// The web refuses a short one; the dialog keeps it.
		await typeKeyByKey(field, 'corta');
		await reset.click();
		await toast(page, 'La API rechazó la operación.').waitFor();
		assert.equal(await field.inputValue(), 'corta');

		await typeKeyByKey(field, 'nueva-clave-123');
		await reset.click();
		await toast(page, 'Contraseña restablecida.').waitFor();
		await dialog.waitFor({ state: 'hidden' });
		assert.deepEqual(sentToUsers(), [
			{ method: 'PATCH', body: { action: 'password', id: PEDRO.id, password: 'corta' } },
			{ method: 'PATCH', body: { action: 'password', id: PEDRO.id, password: 'nueva-clave-123' } }
		]);
	});
});

test('an administrator who signed in with this till\'s password stays on "Usuarios" and reads why', async () => {
	const web = await startFakeWebApi({ users: [WEB_ADMIN] });
	try {
		await withSeededProgram(
			async (program) => {
				const page = await signedInPage(browser, program, ADMIN);
				try {
					for (let visit = 1; visit <= 3; visit += 1) {
						await openUsersFromHome(page);
						await userRow(page, TILL_USER_SENTENCE).waitFor();
						assert.equal(await signInHeading(page).count(), 0, `visit ${visit}`);
						assert.equal(await page.locator('.display-name').textContent(), ADMIN.displayName);
						assert.equal(new URL(page.url()).pathname, '/usuarios');
						assert.equal(await registered(page).getByText(WEB_SESSION_ENDED).count(), 0);
						await assertNoCountNorForm(page, `on visit ${visit}`);
					}
				} finally {
					await page.close();
				}
			},
			{ env: { POS_API_URL: web.url } }
		);
	} finally {
		await web.close();
	}
});

// A start takes the remembered session back without the web session, which only the web's password opens
// again: asked on the page, without signing out here. The list then shows where it was refused.
test('a web administrator whose session the till kept signs in to the web again on "Usuarios" after each start', async () => {
	const web = await startFakeWebApi({ users: [WEB_ADMIN, LUZ] });
	let webUp = true;
	try {
		await withSeededProgram(
			async (program) => {
				const ipc = commandCaller(program.url);
				web.state.businessId = (await asAdmin(ipc, () => ipc('business_get'))).business.id;
				const page = await browser.newPage();
				try {
					await page.goto(program.url);
					await signIn(page, WEB_ADMIN.username, WEB_ADMIN.password, { remember: true });
					await navigation(page).waitFor();
					await sessionRemembered();
					const signInShown = await watchForSignIn(page);
					const dialog = page.getByRole('dialog', { name: 'Ingresar de nuevo' });
					const signInAgain = async (password) => {
						await registered(page).getByRole('button', { name: 'Ingresar de nuevo' }).click();
						await dialog.waitFor();
						await typeKeyByKey(dialog.getByLabel('Contraseña'), password);
						await page.keyboard.press('Enter');
					};

					await program.restart({ samePort: true });
					const listing = await holdNextCall(page, 'users_list');
					await openUsersFromHome(page);
					await listing.sent;
					await userRow(page, 'Cargando usuarios…').waitFor();
					await assertNoCountNorForm(page, 'while the list loads');
					listing.release();
					await userRow(page, WEB_SESSION_ENDED).waitFor();
					assert.equal(await registered(page).getByText(TILL_USER_SENTENCE).count(), 0);
					await assertNoCountNorForm(page, 'while the list is refused');

					await signInAgain('clave-equivocada');
					await dialog.getByRole('alert').filter({ hasText: 'Usuario o contraseña incorrectos.' }).waitFor();
					// The keyboard stays in the emptied field, where the password is typed again at a person's pace.
					const field = dialog.getByLabel('Contraseña');
					assert.equal(await field.inputValue(), '');
					assert.equal(await field.evaluate((input) => input === document.activeElement), true);
					await page.keyboard.type(WEB_ADMIN.password, { delay: 120 });
					await page.keyboard.press('Enter');
					await dialog.waitFor({ state: 'hidden' });
					await userRow(page, LUZ.displayName).waitFor();
					assert.equal(compact(await page.locator('.summary').textContent()), 'Equipodelatienda2usuariosUsuariosdelnegocio');
					assert.equal(await newUserForm(page).count(), 1);
					assert.equal(new URL(page.url()).pathname, '/usuarios');

					// The next start, with the web out of reach: the press and the password are answered as
					// the sign-in answers them, and the administrator stays.
					await program.restart({ samePort: true });
					await web.close();
					webUp = false;
					await openUsersFromHome(page);
					await userRow(page, WEB_SESSION_ENDED).waitFor();
					await signInAgain(WEB_ADMIN.password);
					await dialog
						.getByRole('alert')
						.filter({ hasText: 'Ocurrió un error inesperado. Inténtalo de nuevo.' })
						.waitFor();
					await dialog.getByRole('button', { name: 'Cancelar' }).click();
					await userRow(page, WEB_SESSION_ENDED).waitFor();
					await assertNoCountNorForm(page, 'with the web out of reach');

					assert.equal(await page.locator('.display-name').textContent(), WEB_ADMIN.displayName);
					assert.equal(await signInShown(), false, 'never signed out');
				} finally {
					await page.close();
				}
			},
			{ env: { POS_API_URL: web.url, TARVEL_SERVE_TOKEN: randomBytes(32).toString('hex') } }
		);
	} finally {
		if (webUp) await web.close();
	}
});

// The shop's internet drops: a list the web could not give is told as such, never shown as no users nor as
// the list shown before, as if either were the business's users now.
test('a list the web out of reach could not give is told on "Usuarios", and shows once the web is back', async () => {
	const web = await startFakeWebApi({ users: [WEB_ADMIN, LUZ] });
	try {
		await withSeededProgram(
			async (program) => {
				const ipc = commandCaller(program.url);
				web.state.businessId = (await asAdmin(ipc, () => ipc('business_get'))).business.id;
				const page = await signedInPage(browser, program, WEB_ADMIN);
				try {
					await openUsersFromHome(page);
					await userRow(page, LUZ.displayName).waitFor();

					await web.close();
					const opening = [
						{ way: 'through the navigation', open: () => openUsersFromHome(page) },
						{ way: 'after reloading the page', open: () => page.reload() }
					];
					for (const { way, open } of opening) {
						await open();
						await registered(page).getByRole('alert').filter({ hasText: LIST_NOT_LOADED }).waitFor();
						assert.deepEqual(await rowTexts(page), [], `no rows, not even the empty list's, ${way}`);
						await assertNoCountNorForm(page, way);
						assert.equal(await page.locator('.display-name').textContent(), WEB_ADMIN.displayName, way);
						assert.equal(await navigation(page).getByRole('link', { name: 'Usuarios' }).isVisible(), true, way);
						assert.equal(new URL(page.url()).pathname, '/usuarios');
					}

					await web.reopen();
					await openUsersFromHome(page);
					await userRow(page, LUZ.displayName).waitFor();
					assert.equal(compact(await page.locator('.summary').textContent()), 'Equipodelatienda2usuariosUsuariosdelnegocio');
					assert.equal(await newUserForm(page).count(), 1);
					assert.equal(await registered(page).getByRole('alert').count(), 0);
				} finally {
					await page.close();
				}
			},
			{ env: { POS_API_URL: web.url } }
		);
	} finally {
		await web.close();
	}
});

test('without the web API the list is empty and a creation says why', () =>
	withSeededProgram(async (program) => {
		const page = await signedInPage(browser, program, ADMIN);
		try {
			await goTo(page, '/usuarios');
			await userRow(page, 'Aún no hay usuarios registrados').waitFor();
			assert.equal(compact(await page.locator('.summary').textContent()), 'Equipodelatienda0usuariosUsuariosdelnegocio');

			const form = newUserForm(page);
			await typeKeyByKey(form.getByLabel('Usuario'), 'leo');
			await typeKeyByKey(form.getByLabel('Nombre visible'), 'Leo');
			await typeKeyByKey(form.getByLabel('Contraseña inicial'), 'clave-leo-123');
			await form.getByRole('button', { name: 'Crear usuario' }).click();
			await toast(page, 'La administración de usuarios requiere conexión con la web.').waitFor();
			assert.equal(await form.getByLabel('Usuario').inputValue(), 'leo', 'what was typed stays');
		} finally {
			await page.close();
		}
	}));
