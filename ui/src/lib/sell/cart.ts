import type { ProductDto, QuantityMilli, Unit } from '$lib/api/types';
import { formatMoney, formatQuantity } from '$lib/format/format';

/** The product being measured, the line it changes (none for a new line) and where it starts. */
export interface QuantityTarget {
	product: ProductDto;
	lineKey: number | null;
	initial: QuantityMilli;
}

export const ONE_UNIT: QuantityMilli = 1000;

/** "$ 2.500" for a unit product, "$ 8.000 / kg" for one sold by weight or volume. */
export function unitPriceText(product: ProductDto): string {
	const price = formatMoney(product.price);
	return product.unit === 'und' ? price : `${price} / ${product.unit}`;
}

export function quantityText(quantityMilli: QuantityMilli, unit: Unit): string {
	const quantity = formatQuantity(quantityMilli);
	return unit === 'und' ? quantity : `${quantity} ${unit}`;
}
