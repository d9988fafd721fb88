// The sell page against the real program where timing matters: codes scanned quickly after a search or
// after each other, answers of the program that come late, and the payment dialog in a small window.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { startSeededProgram } from '../program.mjs';
import {
	assertOnTop,
	compact,
	focusAndSelection,
	holdNextCall,
	keyBurst,
	toast,
	typeKeyByKey,
	waitForCompactText
} from '../screens.mjs';
import { openTill } from '../sell-screen.mjs';
import { asAdmin, commandCaller, saveCustomer, saveProducts } from '../shop.mjs';

const RICE = { name: 'Arroz Diana 500 g', barcodes: ['7701234567890'], price: 2500 };
const SUGAR = { name: 'Azúcar Manuelita 1 kg', barcodes: ['7702345678901'], price: 4200 };
const OIL = { name: 'Aceite Girasol 1 l', price: 12000 };
const CUSTOMER = { name: 'Luis Pérez', creditLimit: 1000 };
const UNKNOWN_CODE = '7709999999999';

const isBarcodeLookup = (response) => response.url().endsWith('/__ipc/catalog_product_by_barcode');
const notFound = (code) => `No se encontró «${code}» en el catálogo.`;
const money = (amount) => `$${amount.toLocaleString('es-CO')}`;

describe('sell page', { concurrency: false }, () => {
	let browser;
	let program;
	let page;
	let sell;
	let ipc;

	before(async () => {
		browser = await launchBrowser();
		program = await startSeededProgram();
		ipc = commandCaller(program.url);
		await asAdmin(ipc, async () => {
			await saveProducts(ipc, [RICE, SUGAR, OIL]);
			await saveCustomer(ipc, CUSTOMER);
		});

		({ page, sell } = await openTill(browser, program, ipc));
	});

	after(async () => {
		await page?.close();
		await browser?.close();
		await program?.close();
	});

	beforeEach(() => sell.startAfresh());

	const cartNames = () => sell.cart().locator(':scope > li').evaluateAll((lines) => lines.map((line) => line.textContent));

	test('an unknown code scanned right after a text search is not taken for a result of that search', async () => {
		await typeKeyByKey(sell.searchField(), 'aceite');
		await page.getByRole('listbox', { name: 'Resultados' }).getByRole('option', { name: new RegExp(OIL.name) }).waitFor();
		// The scanner is quicker than the search for what it typed: the results still belong to "aceite".
		const search = await holdNextCall(page, 'catalog_products');
		await sell.scan(UNKNOWN_CODE);
		await toast(page, notFound(UNKNOWN_CODE)).waitFor({ timeout: 5000 });
		assert.equal(await sell.searchField().inputValue(), UNKNOWN_CODE);
		assert.equal(await sell.cart().count(), 0, 'nothing was added');
		// The code left the field on its Enter, before its search was due: that search may never be made.
		search.release();
	});

	test('a code leaves the field on its Enter, so what is typed while it is looked up starts afresh', async () => {
		const lookup = await holdNextCall(page, 'catalog_product_by_barcode');
		await sell.scan(RICE.barcodes[0]);
		await lookup.sent;
		assert.equal(await sell.searchField().inputValue(), '');
		await sell.searchField().pressSequentially('77');
		lookup.release();
		await sell.cart().getByText(RICE.name).waitFor();
		assert.equal(await sell.searchField().inputValue(), '77');
	});

	test('codes are added in the order they were scanned, whichever lookup answers first', async () => {
		const first = await holdNextCall(page, 'catalog_product_by_barcode');
		await sell.scan(RICE.barcodes[0]);
		await first.sent;
		await sell.searchField().press('Escape');
		// Without ordering, the second lookup answers while the first is held; give it the chance.
		const secondAnswered = page.waitForResponse(isBarcodeLookup, { timeout: 1000 }).catch(() => null);
		await sell.scan(SUGAR.barcodes[0]);
		await secondAnswered;
		first.release();

		await sell.cart().getByText(SUGAR.name).waitFor();
		await sell.cart().getByText(RICE.name).waitFor();
		const names = await cartNames();
		assert.equal(names.length, 2);
		assert.ok(names[0].includes(RICE.name) && names[1].includes(SUGAR.name), `cart order: ${names.join(' | ')}`);
		assert.equal(await sell.searchField().inputValue(), '');
	});

	/**
	 * Types the product's code into whatever has the keyboard and presses Enter, as a scanner does; the
	 * cart must then hold `quantity` of it.
	 */
	/** A scanner's code and Enter, each key stamped 4 ms after the one before, as the scanner typed it. */
	const SCANNER = { keyGapMs: 4 };

	async function scanByKeyboard(product, quantity, what) {
		await keyBurst(page, [...product.barcodes[0], 'Enter'], SCANNER);
		await expectInCart(product, quantity, what);
	}

	/** The cart must hold `quantity` of the product scanned last. */
	async function expectInCart(product, quantity, what) {
		try {
			const quantityButton = sell.cart().getByRole('button', { name: `Cambiar cantidad de ${product.name}` });
			await waitForCompactText(quantityButton, `${quantity}`);
		} catch {
			const field = await sell.searchField().evaluate((input) => ({
				focused: input === document.activeElement,
				value: input.value
			}));
			assert.fail(`${what}: the scanned code never reached the cart (the search field: ${JSON.stringify(field)})`);
		}
	}

	test('after each of ten sales made with the keyboard alone, the next scan reaches the cart', async () => {
		const soldBefore = (await ipc('sale_list_current')).length;
		await sell.searchField().click();
		for (let sale = 1; sale <= 10; sale += 1) {
			await scanByKeyboard(RICE, 1, `sale ${sale}`);
			await waitForCompactText(page.getByLabel('Total de la venta'), '$2.500');
			await page.keyboard.press('F9');
			const paying = page.getByRole('dialog', { name: 'Cobrar' });
			await paying.waitFor();
			// A person's pace: keys a few ms apart and Enter are a scanner's code.
			await page.keyboard.type('5000', { delay: 100 });
			await waitForCompactText(paying.locator('.status'), 'Cambio$2.500');
			await page.keyboard.press('Enter');
			const done = page.getByRole('dialog', { name: 'Venta cobrada' });
			await done.getByRole('button', { name: 'Nueva venta' }).waitFor();
			await page.waitForFunction(() => document.activeElement?.textContent?.trim() === 'Nueva venta');
			await page.keyboard.press('Enter');
			await done.waitFor({ state: 'hidden' });
		}
		await scanByKeyboard(RICE, 1, 'after the tenth sale');
		assert.equal((await ipc('sale_list_current')).length, soldBefore + 10);
	});

	test('the search field takes the next scan however the payment dialog closes', async () => {
		// The keys that close the dialog and the scan after them reach the page in one burst.
		const byEscape = async () => ['Escape'];
		const byClickOn = (name) => async (dialog) => {
			await dialog.getByRole('button', { name, exact: true }).click();
			return [];
		};
		const closings = [
			{ name: 'Escape on the sale', pays: true, close: byEscape },
			{ name: 'a click on "Nueva venta"', pays: true, close: byClickOn('Nueva venta') },
			{ name: 'a click on the cross', pays: true, close: byClickOn('Cerrar') },
			{ name: 'Escape on the charge', pays: false, close: byEscape },
			{ name: 'a click on "Cancelar"', pays: false, close: byClickOn('Cancelar') }
		];
		await sell.searchField().click();
		await scanByKeyboard(SUGAR, 1, 'the first scan');
		let inCart = 1;
		for (const closing of closings) {
			// F9 charges only a priced cart.
			await waitForCompactText(page.getByLabel('Total de la venta'), money(inCart * SUGAR.price));
			await page.keyboard.press('F9');
			let dialog = page.getByRole('dialog', { name: 'Cobrar' });
			await dialog.waitFor();
			if (closing.pays) {
				await dialog.getByRole('button', { name: 'Todo con tarjeta' }).click();
				await dialog.getByRole('button', { name: 'Cobrar', exact: true }).click();
				dialog = page.getByRole('dialog', { name: 'Venta cobrada' });
				await dialog.getByRole('button', { name: 'Nueva venta' }).waitFor();
				inCart = 0;
			}
			const closingKeys = await closing.close(dialog);
			await keyBurst(page, [...closingKeys, ...SUGAR.barcodes[0], 'Enter']);
			await dialog.waitFor({ state: 'hidden' });
			inCart += 1;
			await expectInCart(SUGAR, inCart, `after ${closing.name}`);
		}
	});

	// A busy till: the barcode lookup answers after the cashier has already asked to charge.
	const openingsDuringSlowLookup = [
		{ name: 'F9', scanned: SUGAR.barcodes[0], open: () => page.keyboard.press('F9'), charged: [RICE, SUGAR] },
		{
			name: 'a click on "Cobrar"',
			scanned: SUGAR.barcodes[0],
			open: () => page.getByRole('button', { name: 'Cobrar F9' }).click(),
			charged: [RICE, SUGAR]
		},
		{
			name: 'F9 on an unknown code',
			scanned: UNKNOWN_CODE,
			open: () => page.keyboard.press('F9'),
			charged: [RICE],
			notice: notFound(UNKNOWN_CODE)
		}
	];
	for (const opening of openingsDuringSlowLookup) {
		test(`${opening.name} while a scan is still looked up opens the payment on the cart with what it found`, async () => {
			await sell.searchField().click();
			await scanByKeyboard(RICE, 1, 'the first scan');
			await waitForCompactText(page.getByLabel('Total de la venta'), '$2.500');
			const slowLookup = async (route) => {
				await new Promise((resolve) => setTimeout(resolve, 1500));
				await route.continue();
			};
			await page.route('**/__ipc/catalog_product_by_barcode', slowLookup);
			try {
				await keyBurst(page, [...opening.scanned, 'Enter'], SCANNER);
				await opening.open();
				const dialog = page.getByRole('dialog', { name: 'Cobrar' });
				await dialog.waitFor({ timeout: 10_000 });
				const total = opening.charged.reduce((sum, product) => sum + product.price, 0);
				assert.equal(compact(await dialog.locator('.total').textContent()), `Totalacobrar${money(total)}`);
				if (opening.notice) await toast(page, opening.notice).waitFor();
				await page.keyboard.type('10000', { delay: 100 });
				await waitForCompactText(dialog.locator('.status'), `Cambio${money(10000 - total)}`);
				await page.keyboard.press('Enter');
				const done = page.getByRole('dialog', { name: 'Venta cobrada' });
				await done.getByRole('button', { name: 'Nueva venta' }).waitFor();
				const [listed] = await ipc('sale_list_current');
				const sale = await ipc('sale_get', { id: listed.id });
				assert.deepEqual(
					sale.lines.map((line) => line.name),
					opening.charged.map((product) => product.name)
				);
				assert.equal(sale.total, total);
				await done.getByRole('button', { name: 'Nueva venta' }).click();
				await done.waitFor({ state: 'hidden' });
			} finally {
				// A lookup still held when a failed test ends must not answer into the next one.
				await page.unrouteAll({ behavior: 'wait' });
			}
		});
	}

	test('the search field takes the scan typed at once however the customer picker closes', async () => {
		const chooseCustomer = async (picker) => {
			await typeKeyByKey(picker.getByLabel('Buscar cliente'), CUSTOMER.name);
			const choice = picker.getByRole('button', { name: new RegExp(CUSTOMER.name) });
			await choice.waitFor();
			return choice;
		};
		// The keys that close the picker and the scan after them reach the page in one burst.
		const closings = [
			{ name: 'Escape', close: async () => ['Escape'] },
			{
				name: 'a click on a customer',
				close: async (picker) => {
					await (await chooseCustomer(picker)).click();
					return [];
				}
			},
			{
				name: 'a customer chosen with the keyboard',
				close: async (picker) => {
					await chooseCustomer(picker);
					return ['Tab', 'Enter'];
				}
			}
		];
		for (const [index, closing] of closings.entries()) {
			await page.getByRole('button', { name: /Cambiar$/ }).click();
			const picker = page.getByRole('dialog', { name: 'Cliente de la venta' });
			await picker.waitFor();
			const closingKeys = await closing.close(picker);
			await keyBurst(page, [...closingKeys, ...SUGAR.barcodes[0], 'Enter']);
			await expectInCart(SUGAR, index + 1, `after ${closing.name}`);
			assert.equal(await page.locator('dialog[open]').count(), 0, `after ${closing.name} a dialog is open`);
		}
		await page.getByRole('button', { name: new RegExp(`${CUSTOMER.name}.*Cambiar`) }).waitFor();
	});


	test('the text of an unknown code stays selected, so the next scan replaces it', async () => {
		const unknown = '999000';
		await sell.searchField().click();
		await keyBurst(page, [...unknown, 'Enter'], SCANNER);
		await toast(page, notFound(unknown)).waitFor();
		assert.deepEqual(await focusAndSelection(sell.searchField()), { focused: true, selected: unknown });
		await scanByKeyboard(RICE, 1, 'the scan after the unknown code');
		assert.equal(await sell.searchField().inputValue(), '');
	});

	test('a notice with a long unbroken text keeps it inside its box, within the window', async () => {
		const poisoned = '9'.repeat(60);
		await sell.scan(poisoned);
		const notice = page.locator('.toast').filter({ hasText: poisoned.slice(0, 20) });
		await notice.waitFor();
		const boxes = await notice.evaluate((element) => {
			const edges = ({ left, right, top, bottom }) => ({ left, right, top, bottom });
			const text = document.createRange();
			text.selectNodeContents(element.querySelector('p'));
			return {
				notice: edges(element.getBoundingClientRect()),
				text: edges(text.getBoundingClientRect()),
				window: { left: 0, right: window.innerWidth, top: 0, bottom: window.innerHeight }
			};
		});
		const inside = (inner, outer) =>
			inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top && inner.bottom <= outer.bottom;
		assert.ok(inside(boxes.notice, boxes.window), `the notice ${JSON.stringify(boxes.notice)} leaves the window`);
		assert.ok(inside(boxes.text, boxes.notice), `the text ${JSON.stringify(boxes.text)} runs out of its notice`);
	});

	test('in a small window the payment dialog keeps its status line and a refusal in sight', async () => {
		await page.setViewportSize({ width: 800, height: 520 });
		try {
			await sell.scan(SUGAR.barcodes[0]);
			await sell.chooseCustomer(CUSTOMER.name);
			const dialog = await sell.openPayment('$4.200');

			await typeKeyByKey(dialog.getByLabel('Efectivo recibido'), '1000');
			const status = dialog.locator('.status');
			await waitForCompactText(status, 'Falta$3.200');
			await assertOnTop(status, 'the status line');
			await typeKeyByKey(dialog.getByLabel('Efectivo recibido'), '5000');
			await waitForCompactText(status, 'Cambio$800');
			await assertOnTop(status, 'the status line');

			// Over the customer's limit of 1.000: the program refuses the sale.
			await dialog.getByRole('button', { name: 'Todo a fiado' }).click();
			await dialog.getByRole('button', { name: 'Cobrar', exact: true }).click();
			const refusal = dialog.locator('.alert.error');
			await refusal.waitFor();
			assert.match(await refusal.textContent(), /pasaría su cupo/);
			await assertOnTop(refusal, 'the refusal');

			await dialog.getByRole('button', { name: 'Cancelar' }).click();
			} finally {
			await page.setViewportSize({ width: 1100, height: 720 });
		}
	});
});
