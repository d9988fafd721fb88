import type { Money, ProductDto, PurchaseRequestDto, QuantityMilli } from '$lib/api/types';
import { trimmedOrNull } from '$lib/format/text';

export interface PurchaseLine {
	key: number;
	product: ProductDto;
	quantityMilli: QuantityMilli;
	unitCost: Money;
}

const ONE_UNIT = 1000;

/** The lines of a purchase being entered. */
export class PurchaseDraft {
	lines = $state<PurchaseLine[]>([]);
	#nextKey = 1;

	/** A product picked again adds one unit to its line; a new one comes at its current cost. */
	add(product: ProductDto): void {
		const line = this.lines.find((existing) => existing.product.id === product.id);
		if (line) {
			line.quantityMilli += ONE_UNIT;
			return;
		}
		this.lines.push({ key: this.#nextKey++, product, quantityMilli: ONE_UNIT, unitCost: product.cost });
	}

	remove(key: number): void {
		this.lines = this.lines.filter((line) => line.key !== key);
	}

	clear(): void {
		this.lines = [];
		this.#nextKey = 1;
	}

	/** What `purchase_record` receives; every other check is the back end's. */
	request(supplierId: string, reference: string, notes: string): PurchaseRequestDto {
		return {
			supplierId: supplierId || null,
			reference: trimmedOrNull(reference),
			notes: trimmedOrNull(notes),
			lines: this.lines.map(({ product, quantityMilli, unitCost }) => ({ productId: product.id, quantityMilli, unitCost }))
		};
	}
}
