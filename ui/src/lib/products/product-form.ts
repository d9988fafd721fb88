import type { ProductDto, TaxCategoryDto } from '$lib/api/types';

/**
 * A product not stored yet. Its tax is the untaxed category when there is one, so a shop without
 * the tax switch never has to think about it.
 */
export function newProduct(taxCategories: TaxCategoryDto[]): ProductDto {
	const tax = taxCategories.find((category) => category.rateBp === 0) ?? taxCategories[0];
	return {
		id: '',
		sku: null,
		name: '',
		barcodes: [],
		unit: 'und',
		categoryId: null,
		price: 0,
		cost: 0,
		taxCategoryId: tax?.id ?? '',
		trackStock: true,
		minStockMilli: 0,
		active: true
	};
}

/** The list with the typed code added, unless it is blank or already there. */
export function withBarcode(codes: string[], typed: string): string[] {
	const code = typed.trim();
	return code === '' || codes.includes(code) ? codes : [...codes, code];
}

/** The only checks made before the back end sees the product; the first one that fails. */
export function productFormProblem(product: ProductDto): string | null {
	if (product.name.trim() === '') return 'El nombre es obligatorio.';
	if (product.price <= 0) return 'El precio debe ser mayor que cero.';
	return null;
}

/** The record `catalog_save_product` receives: the form's product with its internal code. */
export function productToSave(product: ProductDto, skuText: string): ProductDto {
	return { ...product, sku: skuText.trim() || null };
}
