// Presses with the mouse on the till's dialogs, in the program's own window size, against the real program.
// A notice drawn while a dialog is open moves none of its controls and takes no press but on its "×", which
// leaves the keyboard where it was; a click closes a dialog as a click outside only when it was pressed and
// released on the backdrop, and never as the second click of a double click; choosing the kind of a line's
// discount gives the keyboard to its value. The tests check the sales the program stored.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { startSeededProgram } from '../program.mjs';
import { focusAndSelection, keyBurst, toast, waitForCompactText } from '../screens.mjs';
import { openTill } from '../sell-screen.mjs';
import { asAdmin, commandCaller, saveProducts } from '../shop.mjs';

const RICE = { name: 'Arroz Diana 500 g', barcodes: ['7701234567890'], price: 2500 };
const CHEESE = { name: 'Queso campesino', barcodes: ['7703456789012'], price: 18000, unit: 'kg' };
const UNKNOWN_CODES = ['7709999999991', '7709999999992'];
const SCANNER = { keyGapMs: 4 };
const PERSON = { keyGapMs: 120 };

describe('presses on a dialog at the till', { concurrency: false }, () => {
	let browser;
	let program;
	let page;
	let sell;
	let ipc;

	before(async () => {
		browser = await launchBrowser();
		program = await startSeededProgram();
		ipc = commandCaller(program.url);
		await asAdmin(ipc, () => saveProducts(ipc, [RICE, CHEESE]));
		({ page, sell } = await openTill(browser, program, ipc));
	});

	after(async () => {
		await page?.close();
		await browser?.close();
		await program?.close();
	});

	const openDialogs = () => sell.openDialogs();
	const paymentDialog = () => page.getByRole('dialog', { name: 'Cobrar' });
	const doneDialog = () => page.getByRole('dialog', { name: 'Venta cobrada' });
	const chargeButton = () => paymentDialog().getByRole('button', { name: 'Cobrar', exact: true });
	const salesStored = async () => (await ipc('sale_list_current')).length;

	beforeEach(() => sell.startAfresh());

	/** Scans the rice, opens the payment with F9 and types 5.000 of cash received as a person does. */
	async function openPaymentWithCash() {
		await sell.scan(RICE.barcodes[0]);
		await waitForCompactText(page.getByLabel('Total de la venta'), '$2.500');
		await page.keyboard.press('F9');
		const cash = paymentDialog().getByLabel('Efectivo recibido');
		await page.waitForFunction((field) => field === document.activeElement, await cash.elementHandle());
		await keyBurst(page, [...'5000'], { keyGapMs: 120 });
		await waitForCompactText(paymentDialog().locator('.status'), 'Cambio$2.500');
	}

	/** The middle of the element, in the page's coordinates. */
	async function middleOf(locator) {
		const box = await locator.boundingBox();
		return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
	}

	/** Where each control of the open dialogs is, by its name; the notices' own "×" aside. */
	const controlPlaces = () =>
		page.evaluate(() =>
			[...document.querySelectorAll('dialog[open] :is(button, input):not(.toast *)')].map((control) => {
				const { x, y, width, height } = control.getBoundingClientRect();
				return `${control.getAttribute('aria-label') ?? control.textContent.trim()} ${x},${y} ${width}x${height}`;
			})
		);

	test('a notice over "Cantidad", short and centred, moves none of its controls, and its "×" leaves it open', async () => {
		await sell.scan(CHEESE.barcodes[0]);
		const quantity = page.getByRole('dialog', { name: 'Cantidad' });
		await quantity.getByLabel('Cantidad (kilogramo)').waitFor();
		const placesBefore = await controlPlaces();
		const code = '7709999999990';
		await keyBurst(page, [...code, 'Enter'], SCANNER);
		const notice = toast(page, code);
		await notice.waitFor();
		assert.deepEqual(await controlPlaces(), placesBefore, 'a notice moved a control of the dialog');
		const dismiss = await middleOf(notice.getByRole('button', { name: 'Cerrar aviso' }));
		await page.mouse.click(dismiss.x, dismiss.y);
		await notice.waitFor({ state: 'hidden' });
		assert.deepEqual(await openDialogs(), ['Cantidad']);
	});

	// The keyboard stays where it was, with the field's text and selection: the next keys, a person's,
	// reach the field, and so does their Enter.
	const keyboardCases = [
		{
			name: 'in "Cantidad" the weight typed next replaces the one selected',
			open: async () => {
				await sell.scan(CHEESE.barcodes[0]);
				return page.getByRole('dialog', { name: 'Cantidad' }).getByLabel('Cantidad (kilogramo)');
			},
			typed: '2',
			done: () => waitForCompactText(page.getByLabel('Total de la venta'), '$36.000')
		},
		{
			name: 'in the payment the amount typed next joins the cash received',
			open: async () => {
				await openPaymentWithCash();
				return paymentDialog().getByLabel('Efectivo recibido');
			},
			typed: '0',
			done: async () => {
				await doneDialog().waitFor();
				const sales = await ipc('sale_list_current');
				const newest = sales.reduce((one, other) => (one.receiptNo > other.receiptNo ? one : other));
				assert.equal((await ipc('sale_get', { id: newest.id })).tendered, 50000);
				await doneDialog().getByRole('button', { name: 'Nueva venta' }).click();
			}
		},
		{
			name: 'with no dialog open the name typed next goes to the search field',
			open: async () => sell.searchField(),
			typed: 'arroz',
			done: () => waitForCompactText(page.getByLabel('Total de la venta'), '$2.500')
		}
	];
	for (const c of keyboardCases) {
		test(`a notice's "×" gives the keyboard back: ${c.name}`, async () => {
			const field = await c.open();
			await page.waitForFunction((element) => element === document.activeElement, await field.elementHandle());
			const code = '7709999999993';
			await keyBurst(page, [...code, 'Enter'], SCANNER);
			const notice = toast(page, code);
			await notice.waitFor();
			const before = await focusAndSelection(field);
			assert.ok(before.focused, 'the scan took the keyboard from the field: the test shows nothing');
			const dismiss = await middleOf(notice.getByRole('button', { name: 'Cerrar aviso' }));
			await page.mouse.click(dismiss.x, dismiss.y);
			await notice.waitFor({ state: 'hidden' });
			assert.deepEqual(await focusAndSelection(field), before);
			await keyBurst(page, [...c.typed, 'Enter'], PERSON);
			await c.done();
		});
	}

	test('notices over the payment move none of its controls, and a click on "Cobrar" under them charges', async () => {
		await openPaymentWithCash();
		const placesBefore = await controlPlaces();
		for (const code of UNKNOWN_CODES) {
			await keyBurst(page, [...code, 'Enter'], SCANNER);
			await toast(page, `No se encontró «${code}» en el catálogo.`).waitFor();
		}
		assert.deepEqual(await controlPlaces(), placesBefore, 'a notice moved a control of the dialog');

		// The "×" of the older notice takes its press: it goes, the dialog stays, under the newer one.
		const older = toast(page, UNKNOWN_CODES[0]);
		const dismiss = await middleOf(older.getByRole('button', { name: 'Cerrar aviso' }));
		await page.mouse.click(dismiss.x, dismiss.y);
		await older.waitFor({ state: 'hidden' });
		assert.deepEqual(await openDialogs(), ['Cobrar']);

		const charge = await middleOf(chargeButton());
		const covered = await page.evaluate(
			({ x, y }) =>
				[...document.querySelectorAll('.toast')].some((notice) => {
					const box = notice.getBoundingClientRect();
					return box.left <= x && x <= box.right && box.top <= y && y <= box.bottom;
				}),
			charge
		);
		assert.ok(covered, 'no notice is over "Cobrar": the test shows nothing');
		const soldBefore = await salesStored();
		await page.mouse.click(charge.x, charge.y);
		await doneDialog().waitFor();
		assert.equal(await salesStored(), soldBefore + 1);
		await doneDialog().getByRole('button', { name: 'Nueva venta' }).click();
	});

	test('a press that only begins or ends outside the dialog, or a double click\'s second there, closes nothing', async () => {
		await openPaymentWithCash();
		const field = await middleOf(paymentDialog().getByLabel('Efectivo recibido'));
		const outside = { x: 30, y: 360 };
		const presses = [
			{ name: 'pressed on the cash field and released outside', from: field, to: outside },
			{ name: 'pressed outside and released on the cash field', from: outside, to: field },
			{ name: 'the second click of a double click outside', from: outside, to: outside, clickCount: 2 }
		];
		for (const press of presses) {
			await page.mouse.move(press.from.x, press.from.y);
			await page.mouse.down({ clickCount: press.clickCount ?? 1 });
			await page.mouse.move(press.to.x, press.to.y, { steps: 4 });
			await page.mouse.up({ clickCount: press.clickCount ?? 1 });
			await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
			assert.deepEqual(await openDialogs(), ['Cobrar'], `${press.name} closed the payment`);
		}
		await page.mouse.click(outside.x, outside.y);
		await paymentDialog().waitFor({ state: 'hidden' });
	});

	test('a double click on "Cobrar" charges once and leaves "Venta cobrada" showing', async () => {
		await openPaymentWithCash();
		const soldBefore = await salesStored();
		const charge = await middleOf(chargeButton());
		await page.mouse.click(charge.x, charge.y);
		await doneDialog().waitFor();
		// "Venta cobrada" is shorter than the payment: where "Cobrar" was is the backdrop now.
		const onBackdrop = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.tagName === 'DIALOG', charge);
		assert.ok(onBackdrop, 'the second click does not land on the backdrop: the test shows nothing');
		await page.mouse.down({ clickCount: 2 });
		await page.mouse.up({ clickCount: 2 });
		await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
		assert.deepEqual(await openDialogs(), ['Venta cobrada']);
		assert.equal(await salesStored(), soldBefore + 1);
		await doneDialog().getByRole('button', { name: 'Nueva venta' }).click();
	});

	test('choosing "$" or "%" for a line\'s discount gives the keyboard to the value, its text selected', async () => {
		await sell.scan(RICE.barcodes[0]);
		await waitForCompactText(page.getByLabel('Total de la venta'), '$2.500');
		const line = sell.cart().locator('li').filter({ hasText: RICE.name });
		// Each row starts from the discount the row before left on the line; a cashier may give up to 10 %.
		const choices = [
			{ kind: '$', before: '', typed: '200', value: 'Valor del descuento en pesos', badge: '−$200', total: '$2.300' },
			{ kind: '%', before: '200', typed: '5', value: 'Porcentaje de descuento', badge: '−5%', total: '$2.375' }
		];
		for (const c of choices) {
			await line.getByRole('button', { name: `Descuento para ${RICE.name}` }).click();
			const kinds = line.getByRole('group', { name: 'Tipo de descuento' });
			await kinds.waitFor();
			await kinds.getByRole('button', { name: c.kind, exact: true }).click();
			assert.deepEqual(await focusAndSelection(line.getByLabel(c.value)), { focused: true, selected: c.before }, c.kind);
			await keyBurst(page, [...c.typed, 'Enter'], PERSON);
			await waitForCompactText(line.locator('.badge'), c.badge);
			await waitForCompactText(page.getByLabel('Total de la venta'), c.total);
		}
	});
});
