import { errorText } from '$lib/api/error-text';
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

/** The notice after a bulk price change. */
export function pricesSavedText(count: number): string {
	return count === 1 ? 'Se actualizó 1 precio.' : `Se actualizaron ${count} precios.`;
}

interface TypedPrice {
	/** The product as listed when its price was typed; it is saved whole with the new price. */
	product: ProductDto;
	price: Money;
}

/**
 * The products list's bulk price change: prices typed per product, kept across pages, filters and
 * searches until they are saved or the change is cancelled.
 */
export class BulkPrices {
	active = $state(false);
	saving = $state(false);
	/** Why the last save failed; cleared by the next save and by cancelling. */
	error = $state('');
	typed = $state<Record<string, TypedPrice>>({});

	constructor(private readonly saveProduct: (product: ProductDto) => Promise<ProductDto>) {}

	start(): void {
		this.active = true;
	}

	cancel(): void {
		this.active = false;
		this.typed = {};
		this.error = '';
	}

	priceOf(product: ProductDto): Money {
		return this.typed[product.id]?.price ?? product.price;
	}

	type(product: ProductDto, text: string): void {
		const listed = this.typed[product.id]?.product ?? $state.snapshot(product);
		this.typed[product.id] = { product: listed, price: parsePriceInput(text) };
	}

	/**
	 * Saves every typed price that differs from its product's, wherever it was typed, all at once,
	 * and answers how many were saved; with none changed it just ends. On a refusal (or the
	 * positive-price rule, checked before sending anything) it answers null with `error` set and
	 * stays in bulk mode with what was typed.
	 */
	async save(): Promise<number | null> {
		if (this.saving) return null;
		this.error = '';
		const changed = Object.values(this.typed).filter(({ product, price }) => price !== product.price);
		if (changed.some(({ price }) => price <= 0)) {
			this.error = PRICES_MUST_BE_POSITIVE;
			return null;
		}
		if (changed.length === 0) {
			this.cancel();
			return 0;
		}
		this.saving = true;
		try {
			const outcomes = await Promise.allSettled(
				changed.map(({ product, price }) => this.saveProduct({ ...product, price }))
			);
			// A price that was saved is not sent again when the person retries after a refusal.
			outcomes.forEach((outcome, index) => {
				if (outcome.status === 'fulfilled') this.typed[outcome.value.id] = { ...changed[index]!, product: outcome.value };
			});
			const refused = outcomes.find((outcome) => outcome.status === 'rejected');
			if (refused) {
				this.error = errorText(refused.reason);
				return null;
			}
			this.cancel();
			return changed.length;
		} finally {
			this.saving = false;
		}
	}
}
