import type { CatalogPort } from '$lib/api/adapters/catalog';
import type { CategoryDto, ProductDto, ProductPageDto, ProductQueryDto, TaxCategoryDto } from '$lib/api/types';

export const PRODUCT_PAGE_SIZE = 50;

export type ProductSearch = Omit<ProductQueryDto, 'limit'>;

export class CatalogStore {
	page = $state<ProductPageDto>({ items: [], total: 0 });
	categories = $state<CategoryDto[]>([]);
	taxCategories = $state<TaxCategoryDto[]>([]);
	loading = $state(false);

	constructor(readonly port: CatalogPort) {}

	async loadLookups(): Promise<void> {
		const [categories, taxCategories] = await Promise.all([this.port.categories(), this.port.taxCategories()]);
		this.categories = categories;
		this.taxCategories = taxCategories;
	}

	async search(query: ProductSearch): Promise<void> {
		this.loading = true;
		try {
			this.page = await this.port.products({ ...query, limit: PRODUCT_PAGE_SIZE });
		} finally {
			this.loading = false;
		}
	}

	async saveCategory(id: string | null, name: string): Promise<CategoryDto> {
		const saved = await this.port.saveCategory(id, name);
		this.categories = await this.port.categories();
		return saved;
	}

	async deleteCategory(id: string): Promise<void> {
		await this.port.deleteCategory(id);
		this.categories = await this.port.categories();
	}

	productByBarcode(barcode: string) {
		return this.port.productByBarcode(barcode);
	}

	saveProduct(product: ProductDto) {
		return this.port.saveProduct(product);
	}

	setProductActive(id: string, active: boolean) {
		return this.port.setProductActive(id, active);
	}

	exportCsv() {
		return this.port.exportCsv();
	}

	importCsv(text: string) {
		return this.port.importCsv(text);
	}
}
