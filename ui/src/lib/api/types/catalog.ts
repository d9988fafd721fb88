import type { BasisPoints, Money, QuantityMilli, Unit } from './common';

export interface ProductDto {
	/** Empty for a product not stored yet; saving it creates one. */
	id: string;
	sku: string | null;
	name: string;
	barcodes: string[];
	unit: Unit;
	categoryId: string | null;
	price: Money;
	cost: Money;
	taxCategoryId: string;
	trackStock: boolean;
	minStockMilli: QuantityMilli;
	active: boolean;
}

export interface ProductQueryDto {
	text: string;
	categoryId: string | null;
	includeInactive: boolean;
	limit: number;
	offset: number;
}

export interface ProductPageDto {
	items: ProductDto[];
	total: number;
}

export interface CategoryDto {
	id: string;
	name: string;
}

export interface TaxCategoryDto {
	id: string;
	name: string;
	rateBp: BasisPoints;
}

export interface CsvImportErrorDto {
	line: number;
	message: string;
}

export interface CsvImportResultDto {
	created: number;
	updated: number;
	errors: CsvImportErrorDto[];
}
