// Signing in and out against the real program on a seeded data folder.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { startFakeWebApi } from '../fake-web-api.mjs';
import { ADMIN, CASHIER, startSeededProgram } from '../program.mjs';
import {
	ADMIN_NAVIGATION,
	CASHIER_NAVIGATION,
	navigation,
	navigationLabels,
	signIn,
	signInHeading
} from '../screens.mjs';
import { asAdmin, commandCaller } from '../shop.mjs';

let browser;
before(async () => {
	browser = await launchBrowser();
});
after(async () => {
	await browser?.close();
});

/** Runs `body` with a page on the sign-in card of a freshly started program (`options` as for it). */
async function onSignInCard(body, options) {
	const program = await startSeededProgram(options);
	const page = await browser.newPage();
	try {
		await page.goto(program.url);
		await signInHeading(page).waitFor();
		await body(page, program);
	} catch (error) {
		error.message += `\n--- tarvel-nova stderr ---\n${program.log()}`;
		throw error;
	} finally {
		await page.close();
		await program.close();
	}
}

const passwordField = (page) => page.getByLabel('Contraseña', { exact: true });

/** Submits a failing attempt and waits for its answer, which empties the password field. */
async function failedAttempt(page, username, password) {
	await signIn(page, username, password);
	await page.waitForFunction(
		(field) => field.value === '',
		await passwordField(page).elementHandle()
	);
	return page.getByRole('alert').textContent();
}

describe('signing in', () => {
	// Each role sees exactly the entries its permissions allow; the name goes as typed and the program
	// trims and lowers it.
	const roles = [
		{ user: ADMIN, typed: ADMIN.username, navigation: ADMIN_NAVIGATION, initial: 'A', roleLabel: 'Administrador' },
		{ user: CASHIER, typed: '  CAJERO ', navigation: CASHIER_NAVIGATION, initial: 'C', roleLabel: 'Cajero' }
	];
	for (const expected of roles) {
		test(`${expected.user.role}: the workspace with the navigation of the role`, () =>
			onSignInCard(async (page) => {
				await signIn(page, expected.typed, expected.user.password);
				assert.deepEqual(await navigationLabels(page), expected.navigation);
				assert.equal(await page.locator('.avatar').textContent(), expected.initial);
				assert.equal(await page.locator('.display-name').textContent(), expected.user.displayName);
				assert.equal(await page.locator('.role').textContent(), expected.roleLabel);
				// The home page greets the user by name.
				const greeting = new RegExp(`^Buen(os días|as tardes|as noches), ${expected.user.displayName}$`);
				assert.equal(await page.getByRole('heading', { name: greeting, level: 1 }).count(), 1);
			}));
	}

	const refusals = [
		{ name: 'a wrong password', username: CASHIER.username, password: CASHIER.password + 'x' },
		{ name: 'an unknown user name', username: 'nadie', password: CASHIER.password }
	];
	for (const refusal of refusals) {
		test(`${refusal.name} is refused and keeps the user name`, () =>
			onSignInCard(async (page) => {
				assert.equal(await failedAttempt(page, refusal.username, refusal.password), 'Usuario o contraseña incorrectos.');
				assert.equal(await page.getByLabel('Usuario').inputValue(), refusal.username);
				assert.equal(await signInHeading(page).count(), 1);
			}));
	}

	test('the sixth quick attempt of a name is locked out, even with the right password', () =>
		onSignInCard(async (page) => {
			for (let attempt = 1; attempt <= 5; attempt += 1) {
				assert.equal(await failedAttempt(page, ADMIN.username, `mala-${attempt}`), 'Usuario o contraseña incorrectos.');
			}
			const locked = await failedAttempt(page, ADMIN.username, ADMIN.password);
			assert.match(locked, /^Demasiados intentos fallidos\. Inténtalo de nuevo en \d+ (minutos?|segundos)\.$/);
			assert.equal(await signInHeading(page).count(), 1);
			// The lockout holds that name only.
			await signIn(page, CASHIER.username, CASHIER.password);
			assert.deepEqual(await navigationLabels(page), CASHIER_NAVIGATION);
		}));
});

describe('signing out', () => {
	test('returns to an empty sign-in card, and the program has signed the user out', () =>
		onSignInCard(async (page) => {
			await signIn(page, ADMIN.username, ADMIN.password);
			await page.getByRole('navigation', { name: 'Secciones' }).getByRole('link', { name: 'Ajustes' }).click();
			await page.getByRole('button', { name: 'Cerrar sesión' }).click();
			await signInHeading(page).waitFor();
			assert.equal(await page.getByLabel('Usuario').inputValue(), '');
			assert.equal(await passwordField(page).inputValue(), '');
			assert.equal(await page.getByLabel('Mantener sesión abierta').isChecked(), true);
			// A new page asks the program for its session: there is none left.
			await page.reload();
			await signInHeading(page).waitFor();
			assert.equal(await page.getByRole('navigation', { name: 'Secciones' }).count(), 0);
		}));

	/** Opens the settings, asks to forget the user, cancels, and confirms at the second asking. */
	async function forgetFromSettings(page) {
		const forgetCalls = [];
		page.on('request', (request) => {
			if (request.url().endsWith('/__ipc/auth_forget_user')) forgetCalls.push(request);
		});
		await navigation(page).getByRole('link', { name: 'Ajustes' }).click();
		await page.getByRole('button', { name: 'Olvidar usuario' }).click();
		await page.getByRole('button', { name: 'Cancelar' }).click();
		await page.getByRole('button', { name: 'Olvidar usuario' }).click();
		assert.equal(forgetCalls.length, 0);
		await page.getByRole('button', { name: 'Olvidar usuario' }).click();
		return forgetCalls;
	}

	// Nothing but this till knows a user of a till without a web API or a cloud database: forgotten, the
	// user could never sign in again.
	test('a till with nothing online refuses to forget the user, who stays signed in', () =>
		onSignInCard(async (page) => {
			await signIn(page, CASHIER.username, CASHIER.password);
			const forgetCalls = await forgetFromSettings(page);
			await page
				.getByRole('alert')
				.filter({ hasText: 'No se puede olvidar tu usuario: solo este equipo lo conoce y no podrías volver a ingresar.' })
				.waitFor();
			assert.equal(forgetCalls.length, 1);
			await page.reload();
			assert.deepEqual(await navigationLabels(page), CASHIER_NAVIGATION);
		}));

	test('a web user is forgotten and signs in again through the web', async () => {
		const webCashier = { id: 8, username: 'luz', displayName: 'Luz Pérez', role: 'cashier', password: 'clave-luz-web' };
		const web = await startFakeWebApi({ users: [webCashier] });
		try {
			await onSignInCard(
				async (page, program) => {
					const ipc = commandCaller(program.url);
					web.state.businessId = (await asAdmin(ipc, () => ipc('business_get'))).business.id;
					await signIn(page, webCashier.username, webCashier.password);
					const forgetCalls = await forgetFromSettings(page);
					await signInHeading(page).waitFor();
					assert.equal(forgetCalls.length, 1);
					await page.reload();
					await signInHeading(page).waitFor();
					await signIn(page, webCashier.username, webCashier.password);
					assert.deepEqual(await navigationLabels(page), CASHIER_NAVIGATION);
					const signIns = web.state.requests.filter((request) => request.path === '/api/pos/auth');
					assert.equal(signIns.length, 2);
				},
				{ env: { POS_API_URL: web.url } }
			);
		} finally {
			await web.close();
		}
	});
});
