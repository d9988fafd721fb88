// The home page against the real program: a cashier's and an administrator's cards and shortcuts, each
// card checked against what the program answers.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { checkLayout } from '../layout.mjs';
import { ADMIN, CASHIER, startSeededProgram } from '../program.mjs';
import { compact, goTo, inDangerColour, signedInPage, signOutAndIn } from '../screens.mjs';
import {
	asAdmin,
	cash,
	commandCaller,
	completeSale,
	onCredit,
	saveCustomer,
	saveProducts
} from '../shop.mjs';

const BREAD = { name: 'Pan tajado', price: 5000 };
// Tracked with a minimum of 2 and never stocked: it waits to be restocked.
const MILK = { name: 'Leche entera 1 l', price: 4500, trackStock: true, minStockMilli: 2000 };
const DEBTORS = ['Marta Gómez', 'Luis Pardo'];
const DAY_MS = 86_400_000;

// The browser runs in Bogotá (UTC-5, no daylight saving). Its clock is set to hours of today there, so
// that today's report still holds the sales the program records now.
const TODAY = new Intl.DateTimeFormat('en-CA', { timeZone: 'America/Bogota' }).format(new Date());
const bogota = (hourMinute) => new Date(`${TODAY}T${hourMinute}:00-05:00`);

describe('home page', { concurrency: false }, () => {
	let browser;
	let program;
	let page;
	let ipc;
	let bread;
	const customerIds = [];

	before(async () => {
		browser = await launchBrowser();
		program = await startSeededProgram();
		ipc = commandCaller(program.url);
		await asAdmin(ipc, async () => {
			[bread] = await saveProducts(ipc, [BREAD, MILK]);
			for (const name of DEBTORS) customerIds.push((await saveCustomer(ipc, { name })).id);
		});
		page = await signedInPage(browser, program, CASHIER);
	});

	after(async () => {
		await page?.close();
		await browser?.close();
		await program?.close();
	});

	/** Opens "/" afresh, as a visit from another page does. */
	async function visitHome() {
		await goTo(page, '/ajustes');
		await goTo(page, '/');
		await page.getByRole('heading', { level: 1 }).waitFor();
	}

	/** Each card as {label, value, small, href}, in the order shown, once `ready` holds for them. */
	async function readCards(ready = () => true) {
		const deadline = Date.now() + 5000;
		for (;;) {
			const cards = await page.locator('.cards > a').evaluateAll((links) =>
				links.map((link) => {
					const [label, value, small] = [...link.children].map((part) => part.textContent.trim().replace(/\s+/g, ' '));
					return { label, value, small, href: link.getAttribute('href') };
				})
			);
			if (ready(cards)) return cards;
			if (Date.now() > deadline) assert.fail(`the cards never got ready: ${JSON.stringify(cards)}`);
			await page.waitForTimeout(50);
		}
	}

	const card = (label) => page.locator('.cards > a').filter({ has: page.getByText(label, { exact: true }) });

	const shortcutLabels = async () =>
		(await page.getByRole('navigation', { name: 'Accesos rápidos' }).getByRole('link').allTextContents()).map((text) =>
			text.trim()
		);

	test('a cashier sees the closed drawer, then the open one with its one sale', async () => {
		await page.clock.setFixedTime(bogota('11:59'));
		await visitHome();
		assert.equal(await page.getByRole('heading', { level: 1 }).textContent(), `Buenos días, ${CASHIER.displayName}`);
		assert.equal(await page.getByText('Esto es lo que pasa hoy en tu negocio.').count(), 1);

		const closed = await readCards(([drawer]) => drawer?.value === 'Cerrada');
		assert.deepEqual(closed, [{ label: 'Caja', value: 'Cerrada', small: 'Ábrela para empezar a vender', href: '/caja' }]);
		assert.deepEqual(await shortcutLabels(), ['Vender', 'Caja', 'Clientes']);

		await ipc('cash_open', { openingFloat: 100000 });
		await completeSale(ipc, [{ product: bread }], [cash(10000)]);

		await page.clock.setFixedTime(bogota('12:00'));
		await visitHome();
		assert.equal(await page.getByRole('heading', { level: 1 }).textContent(), `Buenas tardes, ${CASHIER.displayName}`);
		const [open] = await readCards(([drawer]) => drawer?.value === 'Abierta');
		assert.equal(open.href, '/vender');
		assert.match(open.small, /^Desde .+ · 1 venta$/);
		assert.equal((await ipc('cash_status')).summary.salesCount, 1);

		await card('Caja').click();
		await page.waitForURL((url) => url.pathname === '/vender');
	});

	test("an administrator sees the four cards in order, today's sales and what customers owe", async () => {
		await signOutAndIn(page, ADMIN);
		await page.clock.setFixedTime(bogota('19:00'));
		await visitHome();
		assert.equal(await page.getByRole('heading', { level: 1 }).textContent(), `Buenas noches, ${ADMIN.displayName}`);
		assert.deepEqual(await shortcutLabels(), ['Productos', 'Compras', 'Reportes']);

		// No debtors yet: nothing owed, in the normal colour.
		let cards = await readCards((all) => all.length === 4 && all[0].value === 'Abierta');
		assert.deepEqual(
			cards.map(({ label, href }) => [label, href]),
			[
				['Caja', '/vender'],
				['Vendido hoy', '/reportes'],
				['Inventario', '/inventario'],
				['Cartera', '/clientes']
			]
		);
		assert.equal(compact(cards[3].value), '$0');
		assert.equal(await inDangerColour(card('Cartera').getByText('$', { exact: false })), false);

		// Two sales on store credit, made through the program as the administrator.
		await completeSale(ipc, [{ product: bread, quantityMilli: 10000 }], [onCredit(50000)], customerIds[0]);
		await completeSale(ipc, [{ product: bread, quantityMilli: 4000 }], [onCredit(20000)], customerIds[1]);

		await visitHome();
		cards = await readCards((all) => all.length === 4 && compact(all[3].value) === '$70.000');
		const [drawer, sold, , owed] = cards;
		assert.match(drawer.small, / · 3 ventas$/);

		const debtors = await ipc('customer_list', { query: { text: '', onlyDebtors: true, includeInactive: true } });
		assert.equal(debtors.reduce((sum, customer) => sum + customer.balance, 0), 70000);
		assert.ok(await inDangerColour(card('Cartera').locator('span').nth(1)), 'what customers owe is in the danger colour');
		assert.equal(owed.small, 'Lo que te deben por fiado');

		const today = await ipc('report_sales', { fromMs: bogota('00:00').getTime(), toMs: bogota('00:00').getTime() + DAY_MS });
		assert.deepEqual([today.totals.total, today.totals.profit], [75000, 75000]);
		assert.equal(compact(sold.value), '$75.000');
		assert.equal(compact(sold.small), '3ventas·utilidad$75.000');
	});

	test('the stock card counts the products to restock', async () => {
		await visitHome();
		const [, , stock] = await readCards((all) => all.length === 4 && all[2].value !== 'Al día');
		assert.equal(await ipc('inventory_low_count'), 1);
		assert.equal(stock.value, '1 por reponer');
		assert.equal(stock.small, 'Productos en el mínimo o agotados');
		assert.ok(await inDangerColour(card('Inventario').locator('span').nth(1)));
	});

	test('fits the window in both sizes and themes', async () => {
		await visitHome();
		await readCards((all) => all.length === 4);
		await checkLayout(page, 'inicio');
	});
});
