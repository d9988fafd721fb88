// A program stopped and started again under an open page, as a service brought back after a crash or a
// power cut is: on the same data folder, port and token. A cashier who signed in without «Mantener sesión
// abierta» gets the sign-in form at the page's next call; a wrong password there is told and asked again.
// One who kept the session open goes on as that user: the program takes the remembered session back when
// the page asks who is signed in. Either way the shift goes on with the drawer and the cart as they were.
// The remembered session lives in the Secret Service, so this file runs inside a throwaway keyring.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { after, before, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { CASHIER, sessionRemembered, withSeededProgram } from '../program.mjs';
import { goTo, keyBurst, navigation, signIn, signInHeading, waitForCompactText } from '../screens.mjs';
import { sellScreen } from '../sell-screen.mjs';
import { asAdmin, commandCaller, saveProducts } from '../shop.mjs';

const RICE = { name: 'Arroz Diana 500 g', barcodes: ['7701234567890'], price: 2500 };
const SUGAR = { name: 'Azúcar Manuelita 1 kg', barcodes: ['7702345678901'], price: 4200 };

let browser;
before(async () => {
	if (!process.env.TARVEL_THROWAWAY_KEYRING) {
		throw new Error('no throwaway keyring: run this file through tests/support/with-secret-service.sh');
	}
	browser = await launchBrowser();
});
after(async () => {
	await browser?.close();
});

const cases = [
	{ name: 'signed in without keeping the session, the page signs in again at its next call', remember: false },
	{ name: 'signed in keeping the session, the page goes on as its user', remember: true }
];

for (const c of cases) {
	test(`after a restart of the program: ${c.name}, and the sale goes on`, () =>
		withSeededProgram(
			async (program) => {
				const ipc = commandCaller(program.url);
				await asAdmin(ipc, () => saveProducts(ipc, [RICE, SUGAR]));
				const page = await browser.newPage();
				try {
					await page.goto(program.url);
					await signIn(page, CASHIER.username, CASHIER.password, { remember: c.remember });
					await navigation(page).waitFor();
					if (c.remember) await sessionRemembered();
					await ipc('cash_open', { openingFloat: 20000 });
					await goTo(page, '/vender');
					const sell = sellScreen(page);
					await sell.scan(RICE.barcodes[0]);
					await waitForCompactText(page.getByLabel('Total de la venta'), '$2.500');

					await program.restart({ samePort: true, signal: 'SIGKILL' });
					const asked = page.waitForResponse((response) => response.url().endsWith('/__ipc/auth_restore_session'));
					await sell.scan(SUGAR.barcodes[0]);
					// Either way the page asks the program who is signed in.
					await asked;
					if (c.remember) {
						// The refused scan is told on the page once the page has followed the answer.
						await page.locator('.toast').first().waitFor();
						assert.equal(await signInHeading(page).count(), 0);
						assert.equal(await page.locator('.display-name').textContent(), CASHIER.displayName);
					} else {
						await signInHeading(page).waitFor({ timeout: 5000 });
						await signIn(page, CASHIER.username, 'no-es-la-clave', { remember: false });
						await page.getByRole('alert').filter({ hasText: 'Usuario o contraseña incorrectos.' }).waitFor();
						assert.equal(await navigation(page).count(), 0);
						await signIn(page, CASHIER.username, CASHIER.password, { remember: false });
						await navigation(page).waitFor();
					}
					assert.equal(new URL(page.url()).pathname, '/vender');

					// The drawer opened before the restart is still open, and the cart still holds the rice.
					await waitForCompactText(page.getByLabel('Total de la venta'), '$2.500');
					await sell.scan(SUGAR.barcodes[0]);
					const payment = await sell.openPayment('$6.700');
					const tendered = payment.getByLabel('Efectivo recibido');
					await page.waitForFunction((field) => field === document.activeElement, await tendered.elementHandle());
					await keyBurst(page, [...'10000', 'Enter'], { keyGapMs: 120 });
					await page.getByRole('dialog', { name: 'Venta cobrada' }).waitFor();
					const sales = await ipc('sale_list_current');
					assert.deepEqual(
						sales.map((sale) => sale.total),
						[6700]
					);
				} finally {
					await page.close();
				}
			},
			{ env: { TARVEL_SERVE_TOKEN: randomBytes(32).toString('hex') } }
		));
}
