// A barcode scanner at the till, against the real program. A scanner is a keyboard: it types a code a
// few ms a key and then Enter into whatever holds the keyboard, as fast as the cashier can aim. Each code
// must become one item of the sale, and none may press a button, fill a money field or pay. The tests
// check the sales the program stored, not only the screen.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { startSeededProgram } from '../program.mjs';
import {
	compact,
	focusAndSelection,
	holdNextCall,
	keyBurst,
	secondClickOfDoubleClick,
	toast,
	waitForCompactText
} from '../screens.mjs';
import { openTill } from '../sell-screen.mjs';
import { asAdmin, commandCaller, saveCustomer, saveProducts } from '../shop.mjs';

const RICE = { name: 'Arroz Diana 500 g', barcodes: ['7701234567890'], price: 2500 };
const SUGAR = { name: 'Azúcar Manuelita 1 kg', barcodes: ['7702345678901'], price: 4200 };
const CHEESE = { name: 'Queso campesino', barcodes: ['7703456789012'], price: 18000, unit: 'kg' };
const HAM = { name: 'Jamón de cerdo', barcodes: ['7704567890123'], price: 24000, unit: 'kg' };
// The shop's own short codes: a key left in the search field and the one's code make the other's.
const BREAD = { name: 'Pan de la casa', barcodes: ['1234'], price: 500 };
const ROLL = { name: 'Mogolla integral', barcodes: ['91234'], price: 700 };
// Codes of the shop's own of six and five keys, which a busy machine may split into runs a person could type.
const IN_HOUSE = { name: 'Empanada de la casa', barcodes: ['204060'], price: 1800 };
const FIVE_KEYS = { name: 'Arepa de la casa', barcodes: ['30507'], price: 1200 };
const SHORT_EAN = { name: 'Galletas de soda', barcodes: ['7701002'], price: 3100 };
// Codes of four keys of the shop's own, the same as amounts a person types with a keypad's "000".
const MILK = { name: 'Leche entera 1 L', barcodes: ['7705678901234'], price: 4200 };
const BAG = { name: 'Bolsa reutilizable', barcodes: ['5000'], price: 300 };
const CAKE = { name: 'Ponqué de la casa', barcodes: ['4050'], price: 6500 };
const ICE = { name: 'Bolsa de hielo', barcodes: ['2000'], price: 2000 };
const BUN = { name: 'Pan aliñado', barcodes: ['1000'], price: 1000 };
const CUSTOMER = { name: 'Luis Pérez' };
const UNKNOWN_CODE = '7709999999999';

const money = (amount) => `$${amount.toLocaleString('es-CO')}`;
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The keys a scanner sends for the product's code. */
const scanKeys = (product) => [...product.barcodes[0], 'Enter'];
// Each key stamped as the keyboard made it, so a busy test machine never turns one pace into the other.
const SCANNER = { keyGapMs: 4 };
/** A person types at 80 to 200 ms a key. */
const PERSON = { keyGapMs: 150 };
/** Gaps of `count` keys `gapMs` apart but for one hold-up of `ms` before the key at `at`. */
const gapsWithHoldUp = (count, { at, ms }, gapMs = SCANNER.keyGapMs) =>
	Array.from({ length: count - 1 }, (_, index) => (index + 1 === at ? ms : gapMs));
/**
 * A busy machine's one hold-up in a scan of 13 digits and Enter: after its first key, in its middle, and
 * before Enter, which may come later still. The page saw 51 to 308 ms.
 */
const HOLD_UPS = [
	...[60, 100, 150, 200, 400].flatMap((ms) => [
		{ name: `${ms} ms after the first key`, at: 1, ms },
		{ name: `${ms} ms in the middle`, at: 7, ms }
	]),
	...[60, 100, 150, 200, 400, 800].map((ms) => ({ name: `${ms} ms before Enter`, at: 13, ms }))
];
/**
 * A code the catalogue lacks, held up after one of its first keys, where the keys before could be a
 * person's (and are asked for again), or with its Enter 1.5 s late.
 */
const HOLD_UPS_OF_UNKNOWN = [
	...[1, 2, 3].map((at) => ({ name: `100 ms after key ${at}`, at, ms: 100, asksAgain: true })),
	{ name: 'with its Enter 1.5 s late', at: UNKNOWN_CODE.length, ms: 1500, asksAgain: false }
];
/** The keys of a scan of `code` and Enter, 4 ms a key but for `holdUps` ({at, ms}: `ms` before the key at `at`). */
const splitScan = (code, holdUps) => {
	const keys = [...code, 'Enter'];
	const gaps = keys.slice(1).map((_, index) => holdUps.find(({ at }) => at === index + 1)?.ms ?? SCANNER.keyGapMs);
	return { keys, gaps };
};
/**
 * Scans that a busy machine split where the pace alone cannot tell them from a person's keys: a short code
 * into two runs of fewer than four keys, a code held up twice or past the longest single hold-up, and an
 * Enter that comes later than a scan's.
 */
const SPLIT_SCANS = [
	{ product: IN_HOUSE, name: '204060 held up 80 ms after its third key', holdUps: [{ at: 3, ms: 80 }] },
	{ product: IN_HOUSE, name: '204060 held up 150 ms after its third key', holdUps: [{ at: 3, ms: 150 }] },
	{ product: FIVE_KEYS, name: 'a five-key code held up 80 ms after its second key', holdUps: [{ at: 2, ms: 80 }] },
	{ product: SHORT_EAN, name: '7701002 held up 300 ms after its first key and 90 ms after its fourth', holdUps: [{ at: 1, ms: 300 }, { at: 4, ms: 90 }] },
	{ product: SUGAR, name: 'a code held up 200 ms after its first key and 80 ms after its sixth', holdUps: [{ at: 1, ms: 200 }, { at: 6, ms: 80 }] },
	{ product: SUGAR, name: 'a code held up 700 ms after its fourth key', holdUps: [{ at: 4, ms: 700 }] },
	{ product: SUGAR, name: 'a code whose Enter comes 1.5 s after its last key', holdUps: [{ at: 13, ms: 1500 }] }
];

describe('a barcode scanner at the till', { concurrency: false }, () => {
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
			await saveProducts(ipc, [RICE, SUGAR, CHEESE, HAM, BREAD, ROLL, IN_HOUSE, FIVE_KEYS, SHORT_EAN, MILK, BAG, CAKE, ICE, BUN]);
			await saveCustomer(ipc, CUSTOMER);
		});
		({ page, sell } = await openTill(browser, program, ipc));
	});

	after(async () => {
		await page?.close();
		await browser?.close();
		await program?.close();
	});

	const openDialogs = () => sell.openDialogs();

	beforeEach(async () => {
		await page.unrouteAll({ behavior: 'wait' });
		await sell.startAfresh();
	});

	/** The cart as {name: quantity shown}. */
	const cartNow = () =>
		page.evaluate(() =>
			Object.fromEntries(
				[...document.querySelectorAll('ul[aria-label="Carrito"] > li')].map((line) => [
					line.querySelector('.name').textContent.trim(),
					line.querySelector('.qty').textContent.trim()
				])
			)
		);

	/** Waits until the cart holds exactly `expected` ({name: quantity shown}). */
	async function expectCart(expected, what) {
		const deadline = Date.now() + 15_000;
		for (;;) {
			const seen = await cartNow();
			if (JSON.stringify(seen) === JSON.stringify(expected)) return;
			if (Date.now() > deadline) assert.fail(`${what}: the cart holds ${JSON.stringify(seen)}, not ${JSON.stringify(expected)}`);
			await delay(50);
		}
	}

	async function waitForValue(locator, value, what) {
		const element = await locator.elementHandle();
		await page
			.waitForFunction(([field, expected]) => field.value === expected, [element, value], { timeout: 10_000 })
			.catch(async () => assert.fail(`${what}: the field holds ${JSON.stringify(await locator.inputValue())}, not ${JSON.stringify(value)}`));
	}

	async function waitForFocus(locator, what) {
		const element = await locator.elementHandle();
		await page
			.waitForFunction((field) => field === document.activeElement, element, { timeout: 10_000 })
			.catch(() => assert.fail(`${what} does not have the keyboard`));
	}

	const salesStored = async () => (await ipc('sale_list_current')).length;

	/** The newest stored sale's lines as {name: quantityMilli}, its total and its payments. */
	async function lastStoredSale() {
		const [listed] = await ipc('sale_list_current');
		const sale = await ipc('sale_get', { id: listed.id });
		return {
			lines: Object.fromEntries(sale.lines.map((line) => [line.name, line.quantityMilli])),
			total: sale.total,
			payments: sale.payments.map(({ method, amount, tendered, change }) => ({ method, amount, tendered, change }))
		};
	}

	const paymentDialog = () => page.getByRole('dialog', { name: 'Cobrar' });
	const doneDialog = () => page.getByRole('dialog', { name: 'Venta cobrada' });

	/** Scans `products` into the search field and opens the payment with F9 once they are priced. */
	async function openPaymentOn(products) {
		await sell.searchField().click();
		await keyBurst(page, products.flatMap(scanKeys), SCANNER);
		const total = products.reduce((sum, product) => sum + product.price, 0);
		await waitForCompactText(page.getByLabel('Total de la venta'), money(total));
		await page.keyboard.press('F9');
		await paymentDialog().waitFor();
		await waitForFocus(paymentDialog().getByLabel('Efectivo recibido'), 'the cash field');
		return paymentDialog();
	}

	/** Charges the cart all by card, from the payment dialog when it is open; answers the stored sale. */
	async function chargeByCard(total) {
		if ((await openDialogs()).length === 0) {
			await waitForCompactText(page.getByLabel('Total de la venta'), money(total));
			await page.keyboard.press('F9');
		}
		const dialog = paymentDialog();
		await waitForCompactText(dialog.locator('.total'), `Totalacobrar${money(total)}`);
		await dialog.getByRole('button', { name: 'Todo con tarjeta' }).click();
		await dialog.getByRole('button', { name: 'Cobrar', exact: true }).click();
		await doneDialog().getByRole('button', { name: 'Nueva venta' }).click();
		await doneDialog().waitFor({ state: 'hidden' });
		return lastStoredSale();
	}

	/** Makes every barcode lookup of the page reach the program `ms` late. */
	async function slowLookups(ms) {
		if (ms === 0) return;
		await page.route('**/__ipc/catalog_product_by_barcode', async (route) => {
			await delay(ms);
			await route.continue();
		});
	}

	describe('codes scanned back to back', () => {
		const scanned = [RICE, SUGAR, RICE, SUGAR, RICE];
		for (const lookupMs of [0, 300, 600, 1500]) {
			for (const pauseMs of [250, 0]) {
				const pace = pauseMs === 0 ? 'with no pause' : `${pauseMs} ms apart`;
				test(`${pace}, each looked up in ${lookupMs} ms, become one item each, and Enter on the emptied field charges them all`, async () => {
					const soldBefore = await salesStored();
					await sell.searchField().click();
					await slowLookups(lookupMs);
					if (pauseMs === 0) {
						await keyBurst(page, [...scanned.flatMap(scanKeys), 'Enter'], SCANNER);
					} else {
						for (const product of scanned) {
							await keyBurst(page, scanKeys(product), SCANNER);
							await delay(pauseMs);
						}
						// Enter on the emptied field, before the last lookups have answered.
						await keyBurst(page, ['Enter'], SCANNER);
					}
					const dialog = paymentDialog();
					await dialog.waitFor({ timeout: 20_000 });
					const total = 3 * RICE.price + 2 * SUGAR.price;
					await waitForCompactText(dialog.locator('.total'), `Totalacobrar${money(total)}`);
					await expectCart({ [RICE.name]: '3', [SUGAR.name]: '2' }, 'after the scans');
					assert.equal(await page.locator('.toast').filter({ hasText: 'No se encontró' }).count(), 0, 'codes were joined');
					assert.equal(await sell.searchField().inputValue(), '');

					const sale = await chargeByCard(total);
					assert.equal(await salesStored(), soldBefore + 1);
					assert.deepEqual(sale.lines, { [RICE.name]: 3000, [SUGAR.name]: 2000 });
					assert.equal(sale.total, total);
				});
			}
		}
	});

	test('after each cart control, by mouse and by keyboard, the search field has the keyboard and a scan adds its product once', async () => {
		const line = (product) => sell.cart().locator(':scope > li').filter({ hasText: product.name });
		const byMouse = (locator) => () => locator().click();
		const byKeyboard = (locator) => async () => {
			await locator().focus();
			await page.keyboard.press('Enter');
		};
		/** Opens "Cantidad" of the rice's line and types `quantity` as a person does, then closes it. */
		const setQuantity = (quantity, { open, accept }) => async () => {
			await open(sell.cart().getByRole('button', { name: `Cambiar cantidad de ${RICE.name}` }));
			const dialog = page.getByRole('dialog', { name: 'Cantidad' });
			await waitForFocus(dialog.getByLabel('Cantidad (unidad)'), 'the quantity field');
			await keyBurst(page, [...quantity], PERSON);
			await accept(dialog);
		};
		const mouse = { open: (button) => button.click(), accept: (dialog) => dialog.getByRole('button', { name: 'Aceptar' }).click() };
		const keyboard = {
			open: async (button) => {
				await button.focus();
				await page.keyboard.press('Enter');
			},
			accept: () => page.keyboard.press('Enter')
		};
		const discountButton = () => line(RICE).getByRole('button', { name: `Descuento para ${RICE.name}` });
		const removeSugar = () => line(SUGAR).getByRole('button', { name: `Quitar ${SUGAR.name}` });
		const emptyCart = () => page.getByRole('button', { name: 'Vaciar carrito' });

		const controls = [
			{ name: 'a click on "Agregar uno"', use: byMouse(() => line(RICE).getByRole('button', { name: 'Agregar uno' })), rice: 3 },
			{ name: '"Agregar uno" by keyboard', use: byKeyboard(() => line(RICE).getByRole('button', { name: 'Agregar uno' })), rice: 4 },
			{ name: 'a click on "Quitar uno"', use: byMouse(() => line(RICE).getByRole('button', { name: 'Quitar uno' })), rice: 3 },
			{ name: '"Quitar uno" by keyboard', use: byKeyboard(() => line(RICE).getByRole('button', { name: 'Quitar uno' })), rice: 2 },
			{ name: 'the quantity dialog by mouse', use: setQuantity('5', mouse), rice: 5 },
			{ name: 'the quantity dialog by keyboard', use: setQuantity('4', keyboard), rice: 4 },
			{
				name: 'a discount applied by mouse',
				use: async () => {
					await discountButton().click();
					await waitForFocus(page.getByLabel('Porcentaje de descuento'), 'the discount field');
					await keyBurst(page, [...'10'], PERSON);
					await page.getByRole('button', { name: 'Aplicar' }).click();
					await sell.cart().getByText('−10 %').waitFor();
				}
			},
			{
				name: 'the discount editor left by Escape',
				use: async () => {
					await byKeyboard(discountButton)();
					await waitForFocus(page.getByLabel('Porcentaje de descuento'), 'the discount field');
					await page.keyboard.press('Escape');
				}
			},
			{ name: 'a click on the remove button', use: byMouse(removeSugar), sugar: 0 },
			{ name: 'the remove button by keyboard', use: byKeyboard(removeSugar), sugar: 0 },
			{ name: 'a click on "Vaciar carrito"', use: byMouse(emptyCart), rice: 0, sugar: 0 },
			{ name: '"Vaciar carrito" by keyboard', use: byKeyboard(emptyCart), rice: 0, sugar: 0 }
		];

		await sell.searchField().click();
		await keyBurst(page, [...scanKeys(RICE), ...scanKeys(RICE)], SCANNER);
		await expectCart({ [RICE.name]: '2' }, 'the first scans');
		let rice = 2;
		let sugar = 0;
		const expected = () => ({ ...(rice > 0 && { [RICE.name]: `${rice}` }), ...(sugar > 0 && { [SUGAR.name]: `${sugar}` }) });
		for (const control of controls) {
			await control.use();
			rice = control.rice ?? rice;
			sugar = control.sugar ?? sugar;
			await expectCart(expected(), `after ${control.name}`);
			await waitForFocus(sell.searchField(), `after ${control.name} the search field`);

			await keyBurst(page, scanKeys(SUGAR), SCANNER);
			sugar += 1;
			await expectCart(expected(), `the scan after ${control.name}`);
			assert.deepEqual(await openDialogs(), [], `after the scan after ${control.name}`);
		}

		const sale = await chargeByCard(SUGAR.price);
		assert.deepEqual(sale.lines, { [SUGAR.name]: 1000 });
	});

	test('a scan reaches the cart with the keyboard nowhere, after a click beside the controls', async () => {
		await sell.searchField().click();
		await keyBurst(page, scanKeys(RICE), SCANNER);
		await expectCart({ [RICE.name]: '1' }, 'the first scan');
		await page.getByRole('heading', { name: 'Ventas de este turno' }).click();
		await keyBurst(page, scanKeys(SUGAR), SCANNER);
		await expectCart({ [RICE.name]: '1', [SUGAR.name]: '1' }, 'the scan after the click');

		const sale = await chargeByCard(RICE.price + SUGAR.price);
		assert.deepEqual(sale.lines, { [RICE.name]: 1000, [SUGAR.name]: 1000 });
	});

	for (const opening of [
		{ name: 'F9', keys: ['F9'], open: async () => undefined },
		{ name: 'a click on "Cobrar"', keys: [], open: () => page.getByRole('button', { name: 'Cobrar F9' }).click() }
	]) {
		test(`${opening.name} while a weighed product is still looked up opens its quantity, and then no payment`, async () => {
			await sell.searchField().click();
			await keyBurst(page, scanKeys(RICE), SCANNER);
			await waitForCompactText(page.getByLabel('Total de la venta'), money(RICE.price));
			const lookup = await holdNextCall(page, 'catalog_product_by_barcode');
			await keyBurst(page, [...scanKeys(CHEESE), ...opening.keys], SCANNER);
			await opening.open();
			await lookup.sent;
			lookup.release();

			const quantity = page.getByRole('dialog', { name: 'Cantidad' });
			const field = quantity.getByLabel('Cantidad (kilogramo)');
			await waitForFocus(field, 'the quantity field');
			// The cashier types the weight as the scale settles: time enough for a payment to open over it.
			await keyBurst(page, [...'0,5'], { ...PERSON, sendGapMs: PERSON.keyGapMs });
			assert.equal(await field.inputValue(), '0,5');
			assert.deepEqual(await openDialogs(), ['Cantidad']);
			await page.keyboard.press('Enter');
			await expectCart({ [RICE.name]: '1', [CHEESE.name]: '0,5 kg' }, 'after the quantity');
			const total = RICE.price + CHEESE.price / 2;
			await waitForCompactText(page.getByLabel('Total de la venta'), money(total));
			assert.deepEqual(await openDialogs(), [], 'a dialog opened after the quantity');

			const sale = await chargeByCard(total);
			assert.deepEqual(sale.lines, { [RICE.name]: 1000, [CHEESE.name]: 500 });
		});
	}

	describe('inside the payment dialog', () => {
		const cashField = () => paymentDialog().getByLabel('Efectivo recibido');

		for (const scan of [
			{ name: 'as a scanner types it', options: SCANNER },
			// A busy page gets the keys late and far apart; their own time stamps still say a scanner typed them.
			{ name: 'on a busy page', options: { keyGapMs: 4, sendGapMs: 120 } }
		]) {
			test(`a code scanned ${scan.name} over the cash typed adds its product, shows the new total and pays nothing`, async () => {
				const soldBefore = await salesStored();
				const dialog = await openPaymentOn([RICE]);
				await keyBurst(page, [...'10000'], PERSON);
				await waitForCompactText(dialog.locator('.status'), `Cambio${money(10000 - RICE.price)}`);

				await keyBurst(page, scanKeys(SUGAR), scan.options);
				const total = RICE.price + SUGAR.price;
				await waitForCompactText(dialog.locator('.total'), `Totalacobrar${money(total)}`);
				assert.equal(compact(await cashField().inputValue()), '10.000');
				await waitForCompactText(dialog.locator('.status'), `Cambio${money(10000 - total)}`);
				assert.equal(await salesStored(), soldBefore, 'the scan charged the sale');

				// The cashier's own Enter pays.
				await keyBurst(page, ['Enter'], PERSON);
				await doneDialog().waitFor();
				const sale = await lastStoredSale();
				assert.deepEqual(sale.lines, { [RICE.name]: 1000, [SUGAR.name]: 1000 });
				assert.equal(sale.total, total);
				assert.deepEqual(sale.payments, [{ method: 'cash', amount: total, tendered: 10000, change: 10000 - total }]);
			});
		}

		for (const person of [
			{ name: '80 ms a key, all handed over at once', options: { keyGapMs: 80 } },
			{ name: '200 ms a key, all handed over at once', options: { keyGapMs: 200 } },
			{ name: '100 ms a key, as they come', options: { sendGapMs: 100 } },
			// A keypad's "000" key types its three keys at a scanner's pace.
			{ name: 'a person\'s pace and then three close together', options: { keyGapMs: gapsWithHoldUp(5, { at: 1, ms: 120 }, 5) } },
			{ name: 'a person\'s pace, three close together and Enter 300 ms later', options: { keyGapMs: [120, 5, 5, 300] } },
			{ name: '120 ms a key', amount: 50000, options: { keyGapMs: 120 } }
		]) {
			// Typed with a keypad's "000", an amount that is a product's code is taken as that product.
			const amount = person.amount ?? 6000;
			test(`an amount typed at ${person.name} and Enter pay`, async () => {
				const soldBefore = await salesStored();
				await openPaymentOn([RICE]);
				await keyBurst(page, [...`${amount}`, 'Enter'], person.options);
				await doneDialog().getByText('Entrega de cambio').waitFor();
				assert.equal(await salesStored(), soldBefore + 1);
				const sale = await lastStoredSale();
				assert.deepEqual(sale.payments, [{ method: 'cash', amount: RICE.price, tendered: amount, change: amount - RICE.price }]);
			});
		}

		test("a person's Enter held while their keys are looked up charges nothing once the keyboard moved meanwhile", async () => {
			const soldBefore = await salesStored();
			const dialog = await openPaymentOn([RICE]);
			const lookup = await holdNextCall(page, 'catalog_product_by_barcode');
			// A "6" and a keypad's "000": looked up before the Enter acts.
			await keyBurst(page, [...'6000', 'Enter'], { keyGapMs: gapsWithHoldUp(5, { at: 1, ms: 120 }, 5) });
			await lookup.sent;
			const transfer = dialog.getByLabel('Transferencia');
			await transfer.click();
			lookup.release();
			await waitForValue(cashField(), '6.000', 'the amount once its lookup answered');
			// The held Enter is given back in a turn of its own once the field shows the amount again.
			await page.evaluate(() => new Promise((resolve) => setTimeout(resolve)));
			assert.deepEqual(await openDialogs(), ['Cobrar'], 'the held Enter charged the sale');
			assert.equal((await focusAndSelection(transfer)).focused, true);

			await cashField().click();
			await keyBurst(page, ['Enter'], PERSON);
			await doneDialog().getByText('Entrega de cambio').waitFor();
			assert.equal(await salesStored(), soldBefore + 1);
			assert.deepEqual((await lastStoredSale()).payments, [{ method: 'cash', amount: RICE.price, tendered: 6000, change: 6000 - RICE.price }]);
		});

		test('an unknown code scanned there is told, stays out of the cash and pays nothing', async () => {
			const soldBefore = await salesStored();
			const dialog = await openPaymentOn([RICE]);
			await keyBurst(page, [...'5000'], PERSON);
			await keyBurst(page, [...UNKNOWN_CODE, 'Enter'], SCANNER);
			await toast(page, `No se encontró «${UNKNOWN_CODE}» en el catálogo.`).waitFor();
			assert.equal(compact(await cashField().inputValue()), '5.000');
			assert.deepEqual(await openDialogs(), ['Cobrar']);
			assert.equal(compact(await dialog.locator('.total').textContent()), `Totalacobrar${money(RICE.price)}`);
			assert.equal(await salesStored(), soldBefore);
		});

		test('a weighed product scanned there asks its quantity, then joins the sale charged', async () => {
			await openPaymentOn([RICE]);
			await keyBurst(page, scanKeys(CHEESE), SCANNER);
			const field = page.getByRole('dialog', { name: 'Cantidad' }).getByLabel('Cantidad (kilogramo)');
			await waitForFocus(field, 'the quantity field');
			assert.deepEqual((await openDialogs()).sort(), ['Cantidad', 'Cobrar']);
			await keyBurst(page, [...'0,5', 'Enter'], PERSON);
			const sale = await chargeByCard(RICE.price + CHEESE.price / 2);
			assert.deepEqual(sale.lines, { [RICE.name]: 1000, [CHEESE.name]: 500 });
		});

		test('"Cobrar" pressed while a code scanned there is still looked up charges the sale with it', async () => {
			const dialog = await openPaymentOn([RICE]);
			await keyBurst(page, [...'10000'], PERSON);
			await waitForCompactText(dialog.locator('.status'), `Cambio${money(10000 - RICE.price)}`);
			const lookup = await holdNextCall(page, 'catalog_product_by_barcode');
			await keyBurst(page, scanKeys(SUGAR), SCANNER);
			await lookup.sent;
			await dialog.getByRole('button', { name: 'Cobrar', exact: true }).click();
			lookup.release();

			await doneDialog().waitFor();
			const total = RICE.price + SUGAR.price;
			const sale = await lastStoredSale();
			assert.deepEqual(sale.lines, { [RICE.name]: 1000, [SUGAR.name]: 1000 });
			assert.deepEqual(sale.payments, [{ method: 'cash', amount: total, tendered: 10000, change: 10000 - total }]);
		});
	});

	test('a code scanned into "Cantidad", the customer picker or the discount editor is no quantity, search or discount, and joins the cart once it closes', async () => {
		const cases = [
			{
				name: '"Cantidad"',
				open: () => sell.cart().getByRole('button', { name: `Cambiar cantidad de ${RICE.name}` }).click(),
				field: () => page.getByRole('dialog', { name: 'Cantidad' }).getByLabel('Cantidad (unidad)'),
				text: '1',
				close: () => page.getByRole('dialog', { name: 'Cantidad' }).getByRole('button', { name: 'Cancelar' }).click()
			},
			{
				name: 'the customer picker',
				open: () => page.getByRole('button', { name: /Cambiar$/ }).click(),
				field: () => page.getByRole('dialog', { name: 'Cliente de la venta' }).getByLabel('Buscar cliente'),
				text: '',
				close: () => page.getByRole('dialog', { name: 'Cliente de la venta' }).getByRole('button', { name: 'Consumidor final' }).click()
			},
			{
				name: 'the discount editor',
				open: () => page.getByRole('button', { name: `Descuento para ${RICE.name}` }).click(),
				field: () => page.getByLabel('Porcentaje de descuento'),
				text: '',
				close: () => sell.cart().getByRole('button', { name: 'Cancelar' }).click()
			}
		];
		await sell.searchField().click();
		await keyBurst(page, scanKeys(RICE), SCANNER);
		await expectCart({ [RICE.name]: '1' }, 'the first scan');
		for (const [index, dialog] of cases.entries()) {
			await dialog.open();
			await waitForFocus(dialog.field(), `${dialog.name}'s field`);
			await keyBurst(page, scanKeys(SUGAR), SCANNER);
			// The scan's Enter reached nothing: the dialog is still open, with its field as it was.
			assert.equal(await dialog.field().inputValue(), dialog.text, `${dialog.name}'s field`);
			assert.ok(await dialog.field().isVisible(), `${dialog.name} closed`);
			await dialog.close();
			await expectCart({ [RICE.name]: '1', [SUGAR.name]: `${index + 1}` }, `after ${dialog.name}`);
		}
		const sale = await chargeByCard(RICE.price + cases.length * SUGAR.price);
		assert.deepEqual(sale.lines, { [RICE.name]: 1000, [SUGAR.name]: cases.length * 1000 });
	});

	test('a code scanned while "Venta cobrada" shows starts the next sale with its product', async () => {
		const soldBefore = await salesStored();
		const dialog = await openPaymentOn([RICE]);
		await dialog.getByRole('button', { name: 'Todo con tarjeta' }).click();
		await dialog.getByRole('button', { name: 'Cobrar', exact: true }).click();
		await waitForFocus(doneDialog().getByRole('button', { name: 'Nueva venta' }), '"Nueva venta"');

		await keyBurst(page, scanKeys(SUGAR), SCANNER);
		await doneDialog().waitFor({ state: 'hidden' });
		await expectCart({ [SUGAR.name]: '1' }, 'the scan on the sold sale');
		assert.equal(await salesStored(), soldBefore + 1);
		assert.deepEqual((await lastStoredSale()).lines, { [RICE.name]: 1000 });

		const sale = await chargeByCard(SUGAR.price);
		assert.deepEqual(sale.lines, { [SUGAR.name]: 1000 });
	});

	test('a double click on "Cobrar" charges once and leaves the change in sight', async () => {
		const soldBefore = await salesStored();
		const dialog = await openPaymentOn([RICE]);
		await keyBurst(page, [...'5000'], PERSON);
		const charge = dialog.getByRole('button', { name: 'Cobrar', exact: true });
		await waitForCompactText(dialog.locator('.status'), `Cambio${money(5000 - RICE.price)}`);
		await charge.click();
		// The sale was quick: the double click's second click comes once it is stored, on "Nueva venta".
		const newSale = doneDialog().getByRole('button', { name: 'Nueva venta' });
		await newSale.waitFor();
		await secondClickOfDoubleClick(newSale);
		await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
		assert.deepEqual(await openDialogs(), ['Venta cobrada']);
		assert.equal(compact(await doneDialog().locator('.big').textContent()), money(5000 - RICE.price));
		assert.equal(await salesStored(), soldBefore + 1);

		await newSale.click();
		await doneDialog().waitFor({ state: 'hidden' });
	});
	describe('a weighed product scanned while "Cantidad" is open', () => {
		const WEIGHT = 'Cantidad (kilogramo)';
		const quantityDialog = () => page.getByRole('dialog', { name: 'Cantidad' });
		const openOn = async (product, field) => {
			await quantityDialog().locator('.product').getByText(product.name, { exact: true }).waitFor();
			await waitForFocus(quantityDialog().getByLabel(field), `the quantity field of ${product.name}`);
		};
		/** Types `quantity` into the open "Cantidad" key by key, as a person does while the page goes on. */
		const typeQuantity = async (quantity, field) => {
			await keyBurst(page, [...quantity], { ...PERSON, sendGapMs: PERSON.keyGapMs });
			assert.equal(await quantityDialog().getByLabel(field).inputValue(), quantity, 'the quantity typed');
		};
		const scanCheese = async () => {
			await sell.searchField().click();
			await keyBurst(page, scanKeys(CHEESE), SCANNER);
			await openOn(CHEESE, WEIGHT);
		};
		const byEnter = () => keyBurst(page, ['Enter'], PERSON);
		const byAccept = () => quantityDialog().getByRole('button', { name: 'Aceptar' }).click();
		const byEscape = () => page.keyboard.press('Escape');

		const cases = [
			{ name: 'closed by Enter', open: scanCheese, first: '0,5', close: byEnter, lines: { [CHEESE.name]: 500 } },
			{ name: 'closed by "Aceptar"', open: scanCheese, first: '0,5', close: byAccept, lines: { [CHEESE.name]: 500 } },
			{ name: 'closed by Escape', open: scanCheese, first: '0,5', close: byEscape, lines: {} },
			{
				name: "opened from a line's quantity button",
				open: async () => {
					await sell.searchField().click();
					await keyBurst(page, scanKeys(RICE), SCANNER);
					await expectCart({ [RICE.name]: '1' }, 'the rice scanned');
					await sell.cart().getByRole('button', { name: `Cambiar cantidad de ${RICE.name}` }).click();
					await openOn(RICE, 'Cantidad (unidad)');
				},
				field: 'Cantidad (unidad)',
				first: '3',
				close: byEnter,
				lines: { [RICE.name]: 3000 }
			},
			{
				name: 'inside "Cobrar"',
				open: async () => {
					await openPaymentOn([RICE]);
					await keyBurst(page, scanKeys(CHEESE), SCANNER);
					await openOn(CHEESE, WEIGHT);
				},
				first: '0,5',
				close: byEnter,
				lines: { [RICE.name]: 1000, [CHEESE.name]: 500 }
			},
			{
				name: 'with the codes sent with no pause',
				open: async () => {
					await sell.searchField().click();
					await keyBurst(page, [...scanKeys(CHEESE), ...scanKeys(HAM)], SCANNER);
					await openOn(CHEESE, WEIGHT);
				},
				hamScannedWithIt: true,
				first: '0,5',
				close: byEnter,
				lines: { [CHEESE.name]: 500 }
			}
		];
		const prices = { [RICE.name]: RICE.price, [CHEESE.name]: CHEESE.price, [HAM.name]: HAM.price };
		const shown = (name, milli) => (name === RICE.name ? `${milli / 1000}` : `${(milli / 1000).toLocaleString('es-CO')} kg`);

		for (const each of cases) {
			test(`${each.name}, gets its own "Cantidad" and is in the sale stored`, async () => {
				await each.open();
				if (!each.hamScannedWithIt) await keyBurst(page, scanKeys(HAM), SCANNER);
				await typeQuantity(each.first, each.field ?? WEIGHT);
				await each.close();

				await openOn(HAM, WEIGHT);
				await typeQuantity('0,25', WEIGHT);
				await keyBurst(page, ['Enter'], PERSON);
				const lines = { ...each.lines, [HAM.name]: 250 };
				await expectCart(
					Object.fromEntries(Object.entries(lines).map(([name, milli]) => [name, shown(name, milli)])),
					'after the second "Cantidad"'
				);
				const total = Object.entries(lines).reduce((sum, [name, milli]) => sum + (prices[name] * milli) / 1000, 0);
				const sale = await chargeByCard(total);
				assert.deepEqual(sale.lines, lines);
			});
		}
	});

	test('a key of a code whose text lands in a "Cantidad" opened meanwhile leaves nothing there', async () => {
		await sell.searchField().click();
		const lookup = await holdNextCall(page, 'catalog_product_by_barcode');
		await keyBurst(page, scanKeys(CHEESE), SCANNER);
		await lookup.sent;
		// The ham's first key is pressed in the search field; its text comes once the cheese's "Cantidad" has
		// opened and taken the keyboard, as an input method hands text over after the press.
		const field = page.getByRole('dialog', { name: 'Cantidad' }).getByLabel('Cantidad (kilogramo)');
		const session = await page.context().newCDPSession(page);
		const startAt = Date.now() / 1000;
		const keyOf = (key, index) => ({
			key,
			code: key === 'Enter' ? 'Enter' : `Digit${key}`,
			windowsVirtualKeyCode: key === 'Enter' ? 13 : key.charCodeAt(0),
			timestamp: startAt + index * 0.004
		});
		const [first, ...rest] = [...HAM.barcodes[0]];
		try {
			await session.send('Input.dispatchKeyEvent', { ...keyOf(first, 0), type: 'rawKeyDown' });
			lookup.release();
			await waitForFocus(field, 'the quantity field');
			await session.send('Input.dispatchKeyEvent', { ...keyOf(first, 0), type: 'char', text: first });
			await session.send('Input.dispatchKeyEvent', { ...keyOf(first, 0), type: 'keyUp' });
			for (const [index, key] of [...rest, 'Enter'].entries()) {
				const text = key === 'Enter' ? '\r' : key;
				await session.send('Input.dispatchKeyEvent', { ...keyOf(key, index + 1), type: 'keyDown', text });
				await session.send('Input.dispatchKeyEvent', { ...keyOf(key, index + 1), type: 'keyUp' });
			}
		} finally {
			await session.detach();
		}
		assert.equal(await field.inputValue(), '1', 'a key of the code stayed in the quantity');

		await keyBurst(page, [...'0,5', 'Enter'], PERSON);
		await page.getByRole('dialog', { name: 'Cantidad' }).locator('.product').getByText(HAM.name).waitFor();
		await waitForFocus(field, "the ham's quantity field");
		await keyBurst(page, [...'0,25', 'Enter'], PERSON);
		const sale = await chargeByCard(CHEESE.price / 2 + HAM.price / 4);
		assert.deepEqual(sale.lines, { [CHEESE.name]: 500, [HAM.name]: 250 });
	});

	describe('the search field', () => {
		test('a code scanned behind a name typed there adds the scanned product, and the name is dropped', async () => {
			await sell.searchField().click();
			await keyBurst(page, [...'arr'], PERSON);
			await page.getByRole('listbox', { name: 'Resultados' }).getByRole('option', { name: new RegExp(RICE.name) }).waitFor();
			await keyBurst(page, scanKeys(SUGAR), SCANNER);
			await expectCart({ [SUGAR.name]: '1' }, 'after the scan');
			assert.equal(await sell.searchField().inputValue(), '');
			assert.equal(await page.locator('.toast').filter({ hasText: 'No se encontró' }).count(), 0, 'the code was joined to the name');
			const sale = await chargeByCard(SUGAR.price);
			assert.deepEqual(sale.lines, { [SUGAR.name]: 1000 });
		});

		test('a code scanned behind a key left there is looked up as scanned before the whole text of the field', async () => {
			await sell.searchField().click();
			await keyBurst(page, ['9'], PERSON);
			await keyBurst(page, [...BREAD.barcodes[0], 'Enter'], SCANNER);
			await expectCart({ [BREAD.name]: '1' }, 'after the scan');
			assert.equal(await sell.searchField().inputValue(), '');
			const sale = await chargeByCard(BREAD.price);
			assert.deepEqual(sale.lines, { [BREAD.name]: 1000 });
		});

		// The keys are handed over at once: Enter comes long before the search for the name is due.
		test('a name typed and Enter at once pick the product named, and a name of nothing is told', async () => {
			await sell.searchField().click();
			await keyBurst(page, [...'arroz', 'Enter'], PERSON);
			await expectCart({ [RICE.name]: '1' }, 'after the name and Enter');
			await keyBurst(page, [...'queso', 'Enter'], { keyGapMs: 120 });
			const quantity = page.getByRole('dialog', { name: 'Cantidad' });
			await waitForFocus(quantity.getByLabel('Cantidad (kilogramo)'), 'the quantity field');
			await keyBurst(page, [...'1', 'Enter'], PERSON);
			await expectCart({ [RICE.name]: '1', [CHEESE.name]: '1 kg' }, 'after the second name');

			await keyBurst(page, [...'zzqx', 'Enter'], PERSON);
			await toast(page, 'No se encontró «zzqx» en el catálogo.').waitFor();
			assert.equal(await sell.searchField().inputValue(), 'zzqx', 'the name comes back to be mended');
			await sell.searchField().press('Escape');
			const sale = await chargeByCard(RICE.price + CHEESE.price);
			assert.deepEqual(sale.lines, { [RICE.name]: 1000, [CHEESE.name]: 1000 });
		});
	});

	describe('a scan that a busy machine held up once', () => {
		const scanHeldUp = (code, holdUp) => {
			const keys = [...code, 'Enter'];
			return keyBurst(page, keys, { keyGapMs: gapsWithHoldUp(keys.length, holdUp) });
		};
		/** Notices that a code (or a part of it) named nothing. */
		const notFound = (product) => page.locator('.toast').filter({ hasText: product.barcodes[0].slice(2) }).count();

		test('in the empty search field adds its product whole, and a name typed right before a scan is dropped', async () => {
			await sell.searchField().click();
			for (const [index, holdUp] of HOLD_UPS.entries()) {
				await scanHeldUp(SUGAR.barcodes[0], holdUp);
				await expectCart({ [SUGAR.name]: `${index + 1}` }, `the scan held up ${holdUp.name}`);
				assert.equal(await sell.searchField().inputValue(), '', `the search field after the scan held up ${holdUp.name}`);
			}
			// The name at a person's pace, and the scanner 100 ms after its last letter.
			const keys = [...'arroz', ...scanKeys(RICE)];
			await keyBurst(page, keys, { keyGapMs: keys.slice(1).map((_, index) => (index < 4 ? 120 : index === 4 ? 100 : 4)) });
			await expectCart({ [SUGAR.name]: `${HOLD_UPS.length}`, [RICE.name]: '1' }, 'the scan behind the name');
			assert.equal(await sell.searchField().inputValue(), '');
			assert.equal((await notFound(SUGAR)) + (await notFound(RICE)), 0, 'a part of a code was looked up alone');

			const sale = await chargeByCard(HOLD_UPS.length * SUGAR.price + RICE.price);
			assert.deepEqual(sale.lines, { [SUGAR.name]: HOLD_UPS.length * 1000, [RICE.name]: 1000 });
		});

		test('with "Cantidad" open adds its product whole and leaves the quantity as it was; a key typed right before a scan stays', async () => {
			await sell.searchField().click();
			await keyBurst(page, scanKeys(CHEESE), SCANNER);
			const quantity = page.getByRole('dialog', { name: 'Cantidad' });
			const field = quantity.getByLabel('Cantidad (kilogramo)');
			await waitForFocus(field, 'the quantity field');
			for (const holdUp of HOLD_UPS) {
				await scanHeldUp(SUGAR.barcodes[0], holdUp);
				assert.deepEqual(await focusAndSelection(field), { focused: true, selected: '1' }, `the quantity after the scan held up ${holdUp.name}`);
				assert.equal(await field.inputValue(), '1', `the quantity after the scan held up ${holdUp.name}`);
			}
			// The cashier's 2 replaces the quantity selected, and the scanner comes 120 ms later: 2 and the code
			// name nothing together, so the 2 is the cashier's.
			const keys = ['2', ...scanKeys(HAM)];
			await keyBurst(page, keys, { keyGapMs: gapsWithHoldUp(keys.length, { at: 1, ms: 120 }) });
			await waitForValue(field, '2', 'the quantity typed right before the scan');
			assert.deepEqual(await openDialogs(), ['Cantidad']);
			await keyBurst(page, ['Enter'], PERSON);

			// The sugars waited for it; the ham asks its own weight, typed at 120 ms a key.
			await quantity.locator('.product').getByText(HAM.name, { exact: true }).waitFor();
			await waitForFocus(field, "the ham's quantity field");
			await keyBurst(page, [...'0,5', 'Enter'], { keyGapMs: 120 });
			await expectCart({ [CHEESE.name]: '2 kg', [SUGAR.name]: `${HOLD_UPS.length}`, [HAM.name]: '0,5 kg' }, 'after both quantities');
			assert.equal((await notFound(SUGAR)) + (await notFound(HAM)), 0, 'a part of a code was looked up alone');

			const sale = await chargeByCard(2 * CHEESE.price + HOLD_UPS.length * SUGAR.price + HAM.price / 2);
			assert.deepEqual(sale.lines, { [CHEESE.name]: 2000, [SUGAR.name]: HOLD_UPS.length * 1000, [HAM.name]: 500 });
		});

		test('with "Cobrar" open adds its product whole, leaves the cash received as it was and charges nothing', async () => {
			const soldBefore = await salesStored();
			const dialog = await openPaymentOn([RICE]);
			const cash = dialog.getByLabel('Efectivo recibido');
			// Enough for every sugar scanned.
			const tendered = 100000;
			await keyBurst(page, [...`${tendered}`], PERSON);
			await waitForCompactText(dialog.locator('.status'), `Cambio${money(tendered - RICE.price)}`);
			for (const [index, holdUp] of HOLD_UPS.entries()) {
				await scanHeldUp(SUGAR.barcodes[0], holdUp);
				const total = RICE.price + (index + 1) * SUGAR.price;
				await waitForCompactText(dialog.locator('.total'), `Totalacobrar${money(total)}`);
				assert.equal(compact(await cash.inputValue()), '100.000', `the cash received after the scan held up ${holdUp.name}`);
				assert.deepEqual(await openDialogs(), ['Cobrar'], `after the scan held up ${holdUp.name}`);
				assert.equal(await salesStored(), soldBefore, `the scan held up ${holdUp.name} charged the sale`);
			}

			await keyBurst(page, ['Enter'], PERSON);
			await doneDialog().waitFor();
			const total = RICE.price + HOLD_UPS.length * SUGAR.price;
			const sale = await lastStoredSale();
			assert.deepEqual(sale.lines, { [RICE.name]: 1000, [SUGAR.name]: HOLD_UPS.length * 1000 });
			assert.deepEqual(sale.payments, [{ method: 'cash', amount: total, tendered, change: tendered - total }]);
			await doneDialog().getByRole('button', { name: 'Nueva venta' }).click();
		});

		const notFoundNotice = (code) => `No se encontró «${code}» en el catálogo.`;
		const askedAgain = (field) => `Se quitó lo que escribiste justo antes en «${field}»; escríbelo de nuevo.`;
		/** Waits for the notice that says exactly `text`, and closes it with its "×" as the cashier does. */
		async function closeNotice(text, what) {
			const notice = page.locator('.toast').filter({ has: page.getByText(text, { exact: true }) });
			await notice.waitFor({ timeout: 10_000 }).catch(async () =>
				assert.fail(`${what}: the notices say ${JSON.stringify(await page.locator('.toast p').allTextContents())}, not ${JSON.stringify(text)}`)
			);
			await notice.getByRole('button', { name: 'Cerrar aviso' }).click();
			await notice.waitFor({ state: 'detached' });
		}

		test('of a code the catalogue lacks, or with its Enter 1.5 s late, leaves the search field, "Cantidad" and "Cobrar" as they were and names the whole code', async () => {
			const weight = () => page.getByRole('dialog', { name: 'Cantidad' }).getByLabel('Cantidad (kilogramo)');
			const cash = () => paymentDialog().getByLabel('Efectivo recibido');
			const places = [
				{
					name: 'the empty search field',
					open: () => sell.searchField().click(),
					// The code may come back to be mended, selected, so that the next scan replaces it.
					asItWas: async (what) => {
						const left = await focusAndSelection(sell.searchField());
						assert.ok(
							[{ focused: true, selected: '' }, { focused: true, selected: UNKNOWN_CODE }].some((allowed) => JSON.stringify(allowed) === JSON.stringify(left)),
							`${what}: ${JSON.stringify(left)}`
						);
						assert.ok(['', UNKNOWN_CODE].includes(await sell.searchField().inputValue()), what);
					},
					finish: async () => assert.deepEqual(await cartNow(), {})
				},
				{
					name: '"Cantidad"',
					open: async () => {
						await sell.searchField().click();
						await keyBurst(page, scanKeys(CHEESE), SCANNER);
						await waitForFocus(weight(), 'the quantity field');
					},
					field: 'Cantidad (kilogramo)',
					asItWas: async (what) => {
						assert.equal(await weight().inputValue(), '1', what);
						assert.deepEqual(await focusAndSelection(weight()), { focused: true, selected: '1' }, what);
					},
					// The cashier's Enter takes the quantity shown.
					finish: async () => {
						await keyBurst(page, ['Enter'], PERSON);
						await expectCart({ [CHEESE.name]: '1 kg' }, 'the quantity after the codes');
					}
				},
				{
					name: '"Cobrar"',
					open: async () => {
						await openPaymentOn([RICE]);
						await keyBurst(page, [...'50000'], PERSON);
						await waitForCompactText(paymentDialog().locator('.status'), `Cambio${money(50000 - RICE.price)}`);
					},
					field: 'Efectivo recibido',
					asItWas: async (what, asksAgain) => {
						assert.equal(await cash().inputValue(), '50.000', what);
						const left = await focusAndSelection(cash());
						assert.ok(left.focused, `${what}: the cash received lost the keyboard`);
						if (asksAgain) assert.equal(left.selected, '50.000', what);
						await waitForCompactText(paymentDialog().locator('.status'), `Cambio${money(50000 - RICE.price)}`);
					},
					// The cashier's Enter pays with the cash typed.
					finish: async () => {
						const soldBefore = await salesStored();
						await keyBurst(page, ['Enter'], PERSON);
						await doneDialog().waitFor();
						assert.equal(await salesStored(), soldBefore + 1);
						const sale = await lastStoredSale();
						assert.deepEqual(sale.lines, { [RICE.name]: 1000 });
						assert.deepEqual(sale.payments, [{ method: 'cash', amount: RICE.price, tendered: 50000, change: 50000 - RICE.price }]);
					}
				}
			];
			for (const place of places) {
				await sell.startAfresh();
				await place.open();
				const soldBefore = await salesStored();
				const dialogsBefore = await openDialogs();
				for (const holdUp of HOLD_UPS_OF_UNKNOWN) {
					const what = `${place.name} after the code held up ${holdUp.name}`;
					await scanHeldUp(UNKNOWN_CODE, holdUp);
					const notice = [notFoundNotice(UNKNOWN_CODE), ...(holdUp.asksAgain && place.field ? [askedAgain(place.field)] : [])].join(' ');
					await closeNotice(notice, what);
					await place.asItWas(what, holdUp.asksAgain);
					assert.deepEqual(await openDialogs(), dialogsBefore, what);
					assert.equal(await salesStored(), soldBefore, `${what}: a sale was charged`);
				}
				await place.finish();
			}
		});

		test('a key typed in "Cantidad" 300 ms before a scan stays when the code names a product, and is asked for again when it names nothing', async () => {
			await sell.searchField().click();
			await keyBurst(page, scanKeys(CHEESE), SCANNER);
			const field = page.getByRole('dialog', { name: 'Cantidad' }).getByLabel('Cantidad (kilogramo)');
			await waitForFocus(field, 'the quantity field');
			const typedThenScanned = (code) => {
				const keys = ['2', ...code, 'Enter'];
				return keyBurst(page, keys, { keyGapMs: gapsWithHoldUp(keys.length, { at: 1, ms: 300 }) });
			};

			await typedThenScanned(UNKNOWN_CODE);
			await closeNotice(`${notFoundNotice(`2${UNKNOWN_CODE}`)} ${askedAgain('Cantidad (kilogramo)')}`, 'the 2 and the unknown code');
			assert.equal(await field.inputValue(), '1');
			assert.deepEqual(await focusAndSelection(field), { focused: true, selected: '1' });

			await typedThenScanned(SUGAR.barcodes[0]);
			await waitForValue(field, '2', 'the quantity typed before the sugar');
			assert.deepEqual(await openDialogs(), ['Cantidad']);
			await keyBurst(page, ['Enter'], PERSON);
			await expectCart({ [CHEESE.name]: '2 kg', [SUGAR.name]: '1' }, 'after the quantity');
			assert.equal(await page.locator('.toast').filter({ hasText: SUGAR.barcodes[0] }).count(), 0, 'the sugar was told');
			const sale = await chargeByCard(2 * CHEESE.price + SUGAR.price);
			assert.deepEqual(sale.lines, { [CHEESE.name]: 2000, [SUGAR.name]: 1000 });
		});
	});

	describe('a scan a busy machine split where its pace cannot tell it from a person\'s keys', () => {
		const cash = () => paymentDialog().getByLabel('Efectivo recibido');
		const weight = () => page.getByRole('dialog', { name: 'Cantidad' }).getByLabel('Cantidad (kilogramo)');
		const scanned = SPLIT_SCANS.map((split) => split.product);
		const lines = (products) => {
			const counts = {};
			for (const product of products) counts[product.name] = (counts[product.name] ?? 0) + 1000;
			return counts;
		};
		const totalOf = (products) => products.reduce((sum, product) => sum + product.price, 0);

		/**
		 * Where the keyboard is when each split scan comes: what it opens, what the place must show after each
		 * scan (`added` of the products scanned so far), and how the sale is charged at the end.
		 */
		const places = [
			{
				name: 'in the empty search field',
				open: () => sell.searchField().click(),
				asItWas: async (what, added) => {
					await expectCart(Object.fromEntries(Object.entries(lines(added)).map(([name, milli]) => [name, `${milli / 1000}`])), what);
					assert.deepEqual(await focusAndSelection(sell.searchField()), { focused: true, selected: '' }, what);
					assert.equal(await sell.searchField().inputValue(), '', what);
				},
				charge: async () => chargeByCard(totalOf(scanned)),
				sold: lines(scanned)
			},
			...[
				{ name: 'inside an empty "Cobrar"', typedBefore: null },
				{ name: 'inside "Cobrar" with 50.000 typed 0.6 s before', typedBefore: '50000' }
			].map(({ name, typedBefore }) => ({
				name,
				open: () => openPaymentOn([RICE]),
				before: async () => {
					if (typedBefore === null) return;
					await cash().selectText();
					await keyBurst(page, [...typedBefore], PERSON);
					await waitForValue(cash(), '50.000', 'the cash typed before the scan');
				},
				asItWas: async (what, added) => {
					await waitForCompactText(paymentDialog().locator('.total'), `Totalacobrar${money(RICE.price + totalOf(added))}`);
					assert.equal(await cash().inputValue(), typedBefore === null ? '' : '50.000', `${what}: the cash received`);
					assert.equal((await focusAndSelection(cash())).focused, true, `${what}: the cash received lost the keyboard`);
				},
				charge: async () => chargeByCard(RICE.price + totalOf(scanned)),
				sold: { [RICE.name]: 1000, ...lines(scanned) }
			})),
			{
				name: 'inside "Cantidad", its 1 selected',
				open: async () => {
					await sell.searchField().click();
					await keyBurst(page, scanKeys(CHEESE), SCANNER);
					await waitForFocus(weight(), 'the quantity field');
				},
				// The products wait for "Cantidad" to close; the weight is checked once the code was looked up whole.
				asItWas: async (what) => {
					assert.deepEqual(await focusAndSelection(weight()), { focused: true, selected: '1' }, what);
					assert.equal(await weight().inputValue(), '1', what);
				},
				charge: async () => {
					await keyBurst(page, [...'0,5', 'Enter'], PERSON);
					return chargeByCard(CHEESE.price / 2 + totalOf(scanned));
				},
				sold: { [CHEESE.name]: 500, ...lines(scanned) }
			}
		];

		for (const place of places) {
			test(`${place.name} each adds its product, charges nothing, weighs nothing and leaves the field as it was`, async () => {
				await place.open();
				const soldBefore = await salesStored();
				const dialogsBefore = await openDialogs();
				for (const [index, split] of SPLIT_SCANS.entries()) {
					const what = `${place.name}, after ${split.name}`;
					await place.before?.();
					const code = split.product.barcodes[0];
					const lookedUp = page.waitForResponse(
						(response) => response.url().endsWith('/__ipc/catalog_product_by_barcode') && response.request().postDataJSON()?.barcode === code,
						{ timeout: 10_000 }
					);
					const { keys, gaps } = splitScan(code, split.holdUps);
					await keyBurst(page, keys, { keyGapMs: gaps });
					await lookedUp.catch(async () => assert.fail(`${what}: the code was never looked up whole; the page shows ${JSON.stringify({ dialogs: await openDialogs(), cart: await cartNow() })}`));
					await place.asItWas(what, SPLIT_SCANS.slice(0, index + 1).map((each) => each.product));
					assert.deepEqual(await openDialogs(), dialogsBefore, what);
					assert.equal(await salesStored(), soldBefore, `${what}: a sale was charged`);
				}
				assert.equal(await page.locator('.toast').count(), 0, `notices: ${await page.locator('.toast p').allTextContents()}`);
				const sale = await place.charge();
				assert.deepEqual(sale.lines, place.sold);
			});
		}
	});

	test('a name typed 5 ms a key in "Cliente de la venta", a click on the customer and a scan at once add the scanned product', async () => {
		await page.getByRole('button', { name: /Cambiar$/ }).click();
		const picker = page.getByRole('dialog', { name: 'Cliente de la venta' });
		// The picker lists the customers as it opens: the click can come right after the name, a cashier's
		// quick hand on the mouse.
		const choice = picker.getByRole('button', { name: new RegExp(CUSTOMER.name) });
		await choice.waitFor();
		await waitForFocus(picker.getByLabel('Buscar cliente'), "the picker's search field");
		const box = await choice.boundingBox();
		await keyBurst(page, [...'Luis'], { keyGapMs: 5 });
		await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
		await keyBurst(page, scanKeys(SUGAR), { ...SCANNER, atOnce: true });
		await expectCart({ [SUGAR.name]: '1' }, 'the scan after the click');
		assert.equal(await page.locator('.toast').filter({ hasText: 'No se encontró' }).count(), 0, 'the name and the code were joined');
		await page.getByRole('button', { name: new RegExp(`${CUSTOMER.name}.*Cambiar`) }).waitFor();
		const sale = await chargeByCard(SUGAR.price);
		assert.deepEqual(sale.lines, { [SUGAR.name]: 1000 });
	});

	test('a code scanned while the receipt of the sale just charged shows starts the next sale once it closes', async () => {
		const dialog = await openPaymentOn([RICE]);
		await dialog.getByRole('button', { name: 'Todo con tarjeta' }).click();
		await dialog.getByRole('button', { name: 'Cobrar', exact: true }).click();
		await doneDialog().getByRole('button', { name: 'Ver comprobante' }).click();
		const receipt = page.getByRole('dialog', { name: 'Comprobante' });
		await receipt.getByLabel('Documento').waitFor();

		await keyBurst(page, scanKeys(SUGAR), SCANNER);
		assert.deepEqual((await openDialogs()).sort(), ['Comprobante', 'Venta cobrada'], 'the receipt stays while it shows');
		await page.keyboard.press('Escape');
		await expectCart({ [SUGAR.name]: '1' }, 'the scan behind the receipt');
		await page.waitForFunction(() => document.querySelectorAll('dialog[open]').length === 0, null, { timeout: 5000 }).catch(async () =>
			assert.fail(`dialogs left open: ${JSON.stringify(await openDialogs())}`)
		);
		const sale = await chargeByCard(SUGAR.price);
		assert.deepEqual(sale.lines, { [SUGAR.name]: 1000 });
	});

	describe('where four-key codes of the shop are amounts a person types', () => {
		const DOCUMENT = '1020304050';
		/** A person's 150 ms a key, with a keypad's "000" or "00" typing its keys 5 ms apart. */
		const WITH_KEYPAD = [
			{ amount: 15000, gaps: [150, 150, 5, 5] },
			{ amount: 12000, gaps: [150, 150, 5, 5] },
			{ amount: 11000, gaps: [150, 150, 5, 5] },
			{ amount: 12000, gaps: [150, 150, 150, 5] }
		];
		/** 120 ms a key, but for the keys `first` and `first + 1` (from 1), pressed together 40 ms apart. */
		const withQuickPair = (text, first) => [...text].slice(1).map((_, index) => (index + 1 === first ? 40 : 120));
		const cash = () => paymentDialog().getByLabel('Efectivo recibido');

		const typedAndEnter = (text, gaps, enterMs = 150) => keyBurst(page, [...text, 'Enter'], { keyGapMs: [...gaps, enterMs] });

		async function expectCashPaid(amount, what) {
			await doneDialog().getByText('Entrega de cambio').waitFor({ timeout: 10_000 }).catch(async () =>
				assert.fail(`${what}: not charged; the page shows ${JSON.stringify({ dialogs: await openDialogs(), cart: await cartNow(), cash: await cash().inputValue() })}`)
			);
			const sale = await lastStoredSale();
			assert.deepEqual(sale.lines, { [MILK.name]: 1000 }, what);
			assert.deepEqual(sale.payments, [{ method: 'cash', amount: MILK.price, tendered: amount, change: amount - MILK.price }], what);
			await doneDialog().getByRole('button', { name: 'Nueva venta' }).click();
			await doneDialog().waitFor({ state: 'hidden' });
		}

		test('an amount typed with a keypad\'s "000" or "00" in "Cobrar" pays it, and adds no product its last keys name', async () => {
			for (const { amount, gaps } of WITH_KEYPAD) {
				await openPaymentOn([MILK]);
				await typedAndEnter(`${amount}`, gaps);
				await expectCashPaid(amount, `${amount} typed with a keypad's keys ${gaps}`);
			}
		});

		test('"15000" typed 120 ms a key with any two neighbouring keys pressed together in "Cobrar" pays $15.000', async () => {
			for (const first of [1, 2, 3, 4]) {
				await openPaymentOn([MILK]);
				await typedAndEnter('15000', withQuickPair('15000', first), 120);
				await expectCashPaid(15000, `15000 with its keys ${first} and ${first + 1} pressed together`);
			}
		});

		test('a document number with two keys pressed together stays in the customer picker and in the search field, and adds nothing', async () => {
			await sell.searchField().click();
			await keyBurst(page, scanKeys(MILK), SCANNER);
			await expectCart({ [MILK.name]: '1' }, 'the milk scanned');
			await page.getByRole('button', { name: /Cambiar$/ }).click();
			const picker = page.getByRole('dialog', { name: 'Cliente de la venta' });
			const pickerField = picker.getByLabel('Buscar cliente');
			await waitForFocus(pickerField, "the picker's search field");
			await typedAndEnter(DOCUMENT, withQuickPair(DOCUMENT, 7), 120);
			await waitForValue(pickerField, DOCUMENT, "the picker's search field");
			await picker.getByRole('button', { name: 'Consumidor final' }).click();
			await picker.waitFor({ state: 'hidden' });
			await expectCart({ [MILK.name]: '1' }, 'once the picker closed');

			await sell.searchField().click();
			await typedAndEnter(DOCUMENT, withQuickPair(DOCUMENT, 7), 120);
			await toast(page, `No se encontró «${DOCUMENT}» en el catálogo.`).waitFor();
			await expectCart({ [MILK.name]: '1' }, 'after the document number');
			const sale = await chargeByCard(MILK.price);
			assert.deepEqual(sale.lines, { [MILK.name]: 1000 });
		});

		test('a four-key code scanned in "Cobrar" and in the empty search field adds its product and charges nothing', async () => {
			const soldBefore = await salesStored();
			const dialog = await openPaymentOn([MILK]);
			await keyBurst(page, scanKeys(BAG), SCANNER);
			await waitForCompactText(dialog.locator('.total'), `Totalacobrar${money(MILK.price + BAG.price)}`);
			assert.equal(await cash().inputValue(), '');
			assert.deepEqual(await openDialogs(), ['Cobrar']);
			assert.equal(await salesStored(), soldBefore, 'the scan charged the sale');
			await page.keyboard.press('Escape');
			await paymentDialog().waitFor({ state: 'hidden' });

			await sell.searchField().click();
			await keyBurst(page, scanKeys(BAG), SCANNER);
			await expectCart({ [MILK.name]: '1', [BAG.name]: '2' }, 'the bag scanned in the search field');
			const sale = await chargeByCard(MILK.price + 2 * BAG.price);
			assert.deepEqual(sale.lines, { [MILK.name]: 1000, [BAG.name]: 2000 });
		});
	});
});
