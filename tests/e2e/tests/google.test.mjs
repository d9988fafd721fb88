// "Continuar con Google" on the sign-in and registration cards against the real program, with a fake
// browser in place of xdg-open. Google itself is never reached: what comes back from the browser decides.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { installBrowserlessOpener, installFakeBrowser } from '../fake-browser.mjs';
import { startSeededProgram } from '../program.mjs';
import { signInHeading, typeKeyByKey } from '../screens.mjs';

const GOOGLE = { GOOGLE_CLIENT_ID: 'id-prueba.apps.googleusercontent.com', GOOGLE_CLIENT_SECRET: 'secreto-prueba' };
const GOOGLE_BUTTON = 'Continuar con Google';

let browser;
before(async () => {
	browser = await launchBrowser();
});
after(async () => {
	await browser?.close();
});

/**
 * Runs `body` with a page on the sign-in card of a program started with `options` and the fake browser (or
 * the opener `install` puts in its place).
 */
async function onSignInCard({ env = {}, seeded = true, targets = [], install = installFakeBrowser }, body) {
	const fakeBrowser = await install({ targets });
	const program = await startSeededProgram({ env: { ...fakeBrowser.env, ...env }, seeded });
	const page = await browser.newPage();
	try {
		await page.goto(program.url);
		await signInHeading(page).waitFor();
		await body(page, fakeBrowser, program);
	} catch (error) {
		error.message += `\n--- tarvel-nova stderr ---\n${program.log()}`;
		throw error;
	} finally {
		await page.close();
		await program.close();
		await fakeBrowser.close();
	}
}

const alertText = async (page) => {
	const alert = page.getByRole('alert');
	await alert.waitFor();
	return alert.textContent();
};

async function fillRegistration(page) {
	await page.getByRole('button', { name: 'Crear cuenta' }).click();
	await typeKeyByKey(page.getByLabel('Nombre de tu negocio'), 'Tienda Lupita');
	await typeKeyByKey(page.getByLabel('NIT o cédula'), '900123');
	await typeKeyByKey(page.getByLabel('Teléfono'), '3001234567');
	await typeKeyByKey(page.getByLabel('Dirección'), 'Calle 10 # 4-21');
}

describe('signing in with Google', () => {
	test('without the Google settings the program says so and opens no browser', () =>
		onSignInCard({}, async (page, fakeBrowser) => {
			await page.getByRole('button', { name: GOOGLE_BUTTON }).click();
			assert.equal(await alertText(page), 'El acceso con Google no está configurado en este equipo.');
			assert.equal(await fakeBrowser.opened(), false);
		}));

	test('the browser is sent to Google, waits on the loopback page, and a refusal there is shown', () =>
		onSignInCard(
			{ env: GOOGLE, targets: ['/favicon.ico', '/callback?error=access_denied&state={state}'] },
			async (page, fakeBrowser) => {
				await page.getByRole('button', { name: GOOGLE_BUTTON }).click();
				await page.getByText('Elige tu cuenta de Google en la ventana del navegador y vuelve aquí.').waitFor();
				assert.equal(await page.getByRole('button', { name: 'Continúa en tu navegador…' }).isDisabled(), true);

				const address = await fakeBrowser.address();
				assert.match(
					address,
					/^https:\/\/accounts\.google\.com\/o\/oauth2\/v2\/auth\?client_id=id-prueba\.apps\.googleusercontent\.com&redirect_uri=http%3A%2F%2F127\.0\.0\.1%3A\d+%2Fcallback&response_type=code&scope=openid%20email%20profile&state=[0-9a-f]{64}&code_challenge=[A-Za-z0-9_-]{43}&code_challenge_method=S256&prompt=select_account$/
				);
				assert.equal(address.includes('secreto-prueba'), false);

				await fakeBrowser.go();
				assert.equal(await alertText(page), 'No se completó el acceso con Google.');
				const [waiting, refused] = await fakeBrowser.pages();
				assert.match(waiting, /<h2>TARVEL NOVA está esperando tu acceso con Google\.<\/h2>/);
				assert.match(refused, /<h2>No se completó el acceso con Google\.<\/h2>/);
				// The card is usable again.
				assert.equal(await page.getByRole('button', { name: GOOGLE_BUTTON }).isEnabled(), true);
			}
		));
});

describe('a desktop without a browser', () => {
	test('the sign-in is told at once, in Spanish, and the address stays out of the log', () =>
		onSignInCard({ env: GOOGLE, install: installBrowserlessOpener }, async (page, _opener, program) => {
			await page.getByRole('button', { name: GOOGLE_BUTTON }).click();
			assert.equal(
				await alertText(page),
				'No se pudo abrir el navegador para entrar con Google. Revisa que este equipo tenga un navegador ' +
					'predeterminado e inténtalo de nuevo.'
			);
			assert.equal(await page.getByRole('button', { name: GOOGLE_BUTTON }).isEnabled(), true);
			const log = program.log();
			assert.equal(log.includes('accounts.google.com'), false, log);
			assert.equal(log.includes('state='), false, log);
		}));
});

describe('registering a business with Google', () => {
	test('a terminal that already belongs to a business is refused before any browser opens', () =>
		onSignInCard({ env: GOOGLE }, async (page, fakeBrowser) => {
			await fillRegistration(page);
			await page.getByRole('button', { name: GOOGLE_BUTTON }).click();
			assert.equal(
				await alertText(page),
				'Este equipo ya pertenece a un negocio. Para crear otra cuenta usa un equipo nuevo.'
			);
			assert.equal(await fakeBrowser.opened(), false);
		}));

	test('a new terminal without the cloud database is refused before any browser opens', () =>
		onSignInCard({ env: GOOGLE, seeded: false }, async (page, fakeBrowser) => {
			await fillRegistration(page);
			await page.getByRole('button', { name: GOOGLE_BUTTON }).click();
			assert.equal(
				await alertText(page),
				'Para crear una cuenta necesitas conexión con el servidor de TARVEL NOVA.'
			);
			assert.equal(await fakeBrowser.opened(), false);
		}));
});
