import { describe, expect, it, vi } from 'vitest';
import type { SalePort } from '$lib/api/adapters/sale';
import type { ProductDto, RequestLineDto, SaleQuoteDto } from '$lib/api/types';
import { SaleStore } from './sale.svelte';

function product(id: string): ProductDto {
	return {
		id,
		sku: null,
		name: `Producto ${id}`,
		barcodes: [],
		unit: 'und',
		categoryId: null,
		price: 1000,
		cost: 600,
		taxCategoryId: 't0',
		trackStock: false,
		minStockMilli: 0,
		active: true
	};
}

function quoteOf(lines: RequestLineDto[]): SaleQuoteDto {
	const total = lines.reduce((sum, line) => sum + line.quantityMilli, 0);
	return { lines: [], gross: total, discountTotal: 0, taxTotal: 0, total };
}

/** A quote port whose answers the test releases one by one, in any order. */
function controlledQuotes() {
	const pending: { lines: RequestLineDto[]; resolve: (q: SaleQuoteDto) => void; reject: (e: unknown) => void }[] = [];
	const quote = vi.fn(
		(lines: RequestLineDto[]) =>
			new Promise<SaleQuoteDto>((resolve, reject) => pending.push({ lines, resolve, reject }))
	);
	return { port: { quote } as unknown as SalePort, quote, pending };
}

describe('SaleStore cart', () => {
	it('adds to the undiscounted line of the same product and starts a new line once it is discounted', async () => {
		const port = { quote: vi.fn(async (lines: RequestLineDto[]) => quoteOf(lines)) } as unknown as SalePort;
		const store = new SaleStore(port);
		await store.add(product('a'));
		await store.add(product('a'), 500);
		expect(store.lines.map((l) => [l.key, l.quantityMilli])).toEqual([[1, 1500]]);

		await store.setDiscount(1, { kind: 'percent', value: 1000 });
		await store.add(product('a'));
		expect(store.requestLines()).toEqual([
			{ productId: 'a', quantityMilli: 1500, discount: { kind: 'percent', value: 1000 } },
			{ productId: 'a', quantityMilli: 1000, discount: null }
		]);
		expect(store.quote?.total).toBe(2500);
	});

	it('keeps the answer of the newest change when answers arrive in reverse order', async () => {
		const { port, pending } = controlledQuotes();
		const store = new SaleStore(port);
		const first = store.add(product('a'));
		const second = store.setQuantity(1, 3000);
		pending[1]!.resolve(quoteOf(pending[1]!.lines));
		await second;
		pending[0]!.resolve(quoteOf(pending[0]!.lines));
		await first;
		expect(store.quote?.total).toBe(3000);
	});

	it('is priced only once the newest change is, one made while waiting included', async () => {
		const { port, pending } = controlledQuotes();
		const store = new SaleStore(port);
		void store.add(product('a'));
		let priced = false;
		const waiting = store.priced().then(() => (priced = true));
		void store.add(product('b'));
		pending[0]!.resolve(quoteOf(pending[0]!.lines));
		await new Promise((resolve) => setTimeout(resolve, 0));
		expect(priced).toBe(false);
		pending[1]!.resolve(quoteOf(pending[1]!.lines));
		await waiting;
		expect(store.quote?.total).toBe(2000);
	});

	it('drops a quote still on its way when the cart is cleared', async () => {
		const { port, pending } = controlledQuotes();
		const store = new SaleStore(port);
		const adding = store.add(product('a'));
		store.clear();
		pending[0]!.resolve(quoteOf(pending[0]!.lines));
		await adding;
		expect(store.quote).toBeNull();
		expect(store.isEmpty).toBe(true);
	});

	it('a failed quote keeps the lines and shows its text until the next good quote', async () => {
		const { port, pending } = controlledQuotes();
		const store = new SaleStore(port);
		const failing = store.add(product('a'));
		pending[0]!.reject({ code: 'validation', message: '«Producto a» está desactivado.' });
		await failing;
		expect(store.quote).toBeNull();
		expect(store.quoteError).toBe('«Producto a» está desactivado.');
		expect(store.lines).toHaveLength(1);

		const retry = store.setQuantity(1, 2000);
		pending[1]!.resolve(quoteOf(pending[1]!.lines));
		await retry;
		expect(store.quoteError).toBe('');
		expect(store.quote?.total).toBe(2000);
	});

	it('removing the last line clears the quote without a call', async () => {
		const { port, quote, pending } = controlledQuotes();
		const store = new SaleStore(port);
		const adding = store.add(product('a'));
		pending[0]!.resolve(quoteOf(pending[0]!.lines));
		await adding;
		await store.remove(1);
		expect(quote).toHaveBeenCalledTimes(1);
		expect(store.quote).toBeNull();
		expect(store.quoteError).toBe('');
	});

	it('completing sends the customer id, clears the cart and refreshes the list', async () => {
		const completingWhileSent: boolean[] = [];
		const complete = vi.fn(async () => {
			completingWhileSent.push(store.completing);
			return { id: 's1' };
		});
		const listCurrent = vi.fn(async () => [{ id: 's1' }]);
		const port = { quote: async (lines: RequestLineDto[]) => quoteOf(lines), complete, listCurrent } as unknown as SalePort;
		const store = new SaleStore(port);
		await store.add(product('a'));
		store.customer = { id: 'c1', name: 'Ana', document: null, phone: null, creditLimit: null, notes: null, active: true };
		const payments = [{ method: 'credit' as const, amount: 1000, reference: null }];
		expect(await store.complete(payments)).toEqual({ sale: { id: 's1' }, refreshError: null });
		expect(complete).toHaveBeenCalledWith({
			lines: [{ productId: 'a', quantityMilli: 1000, discount: null }],
			payments,
			customerId: 'c1'
		});
		expect(store.isEmpty).toBe(true);
		expect(store.customer).toBeNull();
		expect(store.recent).toEqual([{ id: 's1' }]);
		expect(completingWhileSent).toEqual([true]);
		expect(store.completing).toBe(false);
	});

	it('a stored sale whose list reload fails still resolves with the sale, the cart already cleared', async () => {
		const port = {
			quote: async (lines: RequestLineDto[]) => quoteOf(lines),
			complete: async () => ({ id: 's1' }),
			listCurrent: () => Promise.reject('No se pudo comunicar con el programa.')
		} as unknown as SalePort;
		const store = new SaleStore(port);
		await store.add(product('a'));
		const completed = await store.complete([{ method: 'cash', amount: 1000, reference: null }]);
		expect(completed).toEqual({ sale: { id: 's1' }, refreshError: 'No se pudo comunicar con el programa.' });
		expect(store.isEmpty).toBe(true);
	});

	it('a refused sale leaves the cart as it was', async () => {
		const port = {
			quote: async (lines: RequestLineDto[]) => quoteOf(lines),
			complete: async () => Promise.reject({ code: 'validation', message: 'Abre la caja antes de vender.' })
		} as unknown as SalePort;
		const store = new SaleStore(port);
		await store.add(product('a'));
		await expect(store.complete([{ method: 'cash', amount: 5000, reference: null }])).rejects.toMatchObject({
			message: 'Abre la caja antes de vender.'
		});
		expect(store.lines).toHaveLength(1);
		expect(store.quote?.total).toBe(1000);
		expect(store.completing).toBe(false);
	});
});
