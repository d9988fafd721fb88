import type { Invoke } from '../bridge';
import type { ProductDto, ProductQueryDto } from '../types';

export function catalogAdapter(invoke: Invoke) {
	return {
		products: (query: ProductQueryDto) => invoke('catalog_products', { query }),
		productByBarcode: (barcode: string) => invoke('catalog_product_by_barcode', { barcode }),
		categories: () => invoke('catalog_categories', {}),
		taxCategories: () => invoke('catalog_tax_categories', {}),
		saveProduct: (product: ProductDto) => invoke('catalog_save_product', { product }),
		setProductActive: (id: string, active: boolean) => invoke('catalog_set_product_active', { id, active }),
		saveCategory: (id: string | null, name: string) => invoke('catalog_save_category', { id, name }),
		deleteCategory: (id: string) => invoke('catalog_delete_category', { id }),
		exportCsv: () => invoke('catalog_export_csv', {}),
		importCsv: (text: string) => invoke('catalog_import_csv', { text })
	};
}

export type CatalogPort = ReturnType<typeof catalogAdapter>;
