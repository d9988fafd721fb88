// A program stopped and started again under an open page, as a service brought back after a crash or a
// power cut is: on the same data folder, port and token. The page's next call shows the sign-in form; a
// wrong password there is told and asked again; once signed in the shift goes on with the drawer and the
// cart as they were.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { after, before, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { CASHIER, startSeededProgram } from '../program.mjs';
import { keyBurst, navigation, signIn, signInHeading, waitForCompactText } from '../screens.mjs';
import { openTill } from '../sell-screen.mjs';
import { asAdmin, commandCaller, saveProducts } from '../shop.mjs';

const RICE = { name: 'Arroz Diana 500 g', barcodes: ['7701234567890'], price: 2500 };
const SUGAR = { name: 'Azúcar Manuelita 1 kg', barcodes: ['7702345678901'], price: 4200 };

let browser;
let program;
before(async () => {
	browser = await launchBrowser();
	program = await startSeededProgram({ env: { TARVEL_SERVE_TOKEN: randomBytes(32).toString('hex') } });
});
after(async () => {
	await browser?.close();
	await program?.close();
});

test('the page of a restarted program signs in again at its next call and the sale goes on', async () => {
	const ipc = commandCaller(program.url);
	await asAdmin(ipc, () => saveProducts(ipc, [RICE, SUGAR]));
	const { page, sell } = await openTill(browser, program, ipc);
	try {
		await sell.scan(RICE.barcodes[0]);
		await waitForCompactText(page.getByLabel('Total de la venta'), '$2.500');

		await program.restart({ samePort: true, signal: 'SIGKILL' });
		await sell.scan(SUGAR.barcodes[0]);
		await signInHeading(page).waitFor({ timeout: 5000 });

		await signIn(page, CASHIER.username, 'no-es-la-clave', { remember: false });
		await page.getByRole('alert').filter({ hasText: 'Usuario o contraseña incorrectos.' }).waitFor();
		assert.equal(await navigation(page).count(), 0);
		await signIn(page, CASHIER.username, CASHIER.password, { remember: false });
		await navigation(page).waitFor();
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
});

