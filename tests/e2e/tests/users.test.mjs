// The users page against the real program: with POS_API_URL pointing at a fake web API, an administrator
// who signed in through the web lists, creates, edits, deactivates and sets the password of users, and
// the test reads what reached the web; an administrator who signed in with this till's password, whom the
// web does not know, stays signed in and is told why no list is shown; without the web API the page says
// why nothing can be done.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { checkLayout, WINDOW_SIZES } from '../layout.mjs';
import { startFakeWebApi } from '../fake-web-api.mjs';
import { ADMIN, startSeededProgram, withSeededProgram } from '../program.mjs';
import { compact, goTo, secondClickOfDoubleClick, signedInPage, signInHeading, toast, typeKeyByKey } from '../screens.mjs';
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
				const sections = page.getByRole('navigation', { name: 'Secciones' });
				try {
					// The window has no address bar: the navigation is the only way to and from the page.
					for (let visit = 1; visit <= 3; visit += 1) {
						await sections.getByRole('link', { name: 'Inicio' }).click();
						await page.waitForURL((url) => url.pathname === '/');
						await sections.getByRole('link', { name: 'Usuarios' }).click();
						await userRow(
							page,
							'Para administrar usuarios ingresa con un usuario de la web; el tuyo entra solo en este equipo.'
						).waitFor();
						assert.equal(await signInHeading(page).count(), 0, `visit ${visit}`);
						assert.equal(await page.locator('.display-name').textContent(), ADMIN.displayName);
						assert.equal(new URL(page.url()).pathname, '/usuarios');
						const summary = compact(await page.locator('.summary').textContent());
						assert.equal(summary, 'Equipodelatienda0usuariosUsuariosdelnegocio');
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
