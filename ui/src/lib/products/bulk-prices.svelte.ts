import type { Money, ProductDto } from '$lib/api/types';

export const PRICES_MUST_BE_POSITIVE = 'Todos los precios deben ser mayores que cero.';

/**
 * A typed price: its digits alone, so "12.500" is 12500 and an empty field is 0. No digit limit
 * here; the back end refuses prices that are too large.
 */
export function parsePriceInput(text: string): Money {
	const digits = text.replace(/\D/g, '');
	return digits === '' ? 0 : Number(digits);
}

/**
 * The products list's bulk price change: prices typed per product, kept across pages until they
 * are saved or the change is cancelled.
 */
export class BulkPrices {
	active = $state(false);
	saving = $state(false);
	pending = $state<Record<string, Money>>({});

	constructor(private readonly saveProduct: (product: ProductDto) => Promise<ProductDto>) {}

	start(): void {
		this.active = true;
	}

	cancel(): void {
		this.active = false;
		this.pending = {};
	}

	priceOf(product: ProductDto): Money {
		return this.pending[product.id] ?? product.price;
	}

	type(product: ProductDto, text: string): void {
		this.pending[product.id] = parsePriceInput(text);
	}

	/**
	 * Saves the prices changed on the rows on screen, all at once, and answers how many were
	 * saved; with none changed it just ends. Rejects with the first refusal (or the positive-price
	 * rule, before sending anything) and stays in bulk mode with what was typed.
	 */
	async save(rows: ProductDto[]): Promise<number> {
		if (this.saving) return 0;
		const changed = rows.filter((row) => row.id in this.pending && this.pending[row.id] !== row.price);
		if (changed.some((row) => this.priceOf(row) <= 0)) throw PRICES_MUST_BE_POSITIVE;
		if (changed.length === 0) {
			this.cancel();
			return 0;
		}
		this.saving = true;
		try {
			const outcomes = await Promise.allSettled(
				changed.map((row) => this.saveProduct({ ...row, price: this.priceOf(row) }))
			);
			const refused = outcomes.find((outcome) => outcome.status === 'rejected');
			if (refused) throw refused.reason;
			this.cancel();
			return changed.length;
		} finally {
			this.saving = false;
		}
	}
}
