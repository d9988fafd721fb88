import type { ProductDto } from '$lib/api/types';

/** An active, untaxed product sold by the unit, for the till's tests. */
export const productFixture = (id: string, name: string, barcode: string | null): ProductDto => ({
	id,
	sku: null,
	name,
	barcodes: barcode ? [barcode] : [],
	unit: 'und',
	categoryId: null,
	price: 1000,
	cost: 0,
	taxCategoryId: 't0',
	trackStock: false,
	minStockMilli: 0,
	active: true
});
