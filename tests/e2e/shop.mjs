// What the browser tests put in the shop before the page is used, through the program's own commands.
import assert from 'node:assert/strict';
import { ADMIN } from './program.mjs';

/** Calls a command the way the page does, as whoever is signed in to the program. */
export function commandCaller(url) {
	const address = new URL(url);
	const token = address.searchParams.get('t');
	return async function ipc(name, args = {}) {
		const response = await fetch(`${address.origin}/__ipc/${name}`, {
			method: 'POST',
			headers: { 'Content-Type': 'application/json', 'X-Tarvel-Token': token },
			body: JSON.stringify(args)
		});
		assert.equal(response.status, 200, `${name} answered HTTP ${response.status}`);
		const envelope = await response.json();
		if (!envelope.ok) throw new Error(`${name} was refused: ${JSON.stringify(envelope.error)}`);
		return envelope.value;
	};
}

/** Runs `body` signed in as `user`, and signs out again. */
export async function signedInAs(ipc, user, body) {
	await ipc('auth_login', { username: user.username, password: user.password, remember: false });
	try {
		return await body();
	} finally {
		await ipc('auth_logout');
	}
}

/** Runs `body` signed in as the administrator, and signs out again. */
export const asAdmin = (ipc, body) => signedInAs(ipc, ADMIN, body);

/** Saves untaxed products sold by the unit, each with the fields given; answers the saved products. */
export async function saveProducts(ipc, products) {
	const taxes = await ipc('catalog_tax_categories');
	const untaxed = taxes.find((tax) => tax.rateBp === 0);
	const saved = [];
	for (const fields of products) {
		const product = {
			id: '',
			sku: null,
			barcodes: [],
			unit: 'und',
			categoryId: null,
			cost: 0,
			taxCategoryId: untaxed.id,
			trackStock: false,
			minStockMilli: 0,
			active: true,
			...fields
		};
		saved.push(await ipc('catalog_save_product', { product }));
	}
	return saved;
}

/** Saves a new active customer with the fields given; answers the saved customer. */
export function saveCustomer(ipc, fields) {
	return ipc('customer_save', {
		customer: { id: '', document: null, phone: null, notes: null, creditLimit: null, active: true, ...fields }
	});
}

/** Completes a sale of `lines` ({product, quantityMilli}, one unit by default) paid with `payments`. */
export function completeSale(ipc, lines, payments, customerId = null) {
	const requestLines = lines.map(({ product, quantityMilli = 1000 }) => ({
		productId: product.id,
		quantityMilli,
		discount: null
	}));
	return ipc('sale_complete', { request: { lines: requestLines, payments, customerId } });
}

export const cash = (amount) => ({ method: 'cash', amount, reference: null });
export const card = (amount) => ({ method: 'card', amount, reference: null });
export const onCredit = (amount) => ({ method: 'credit', amount, reference: null });
