import { PagedSearch } from '$lib/lists/paged-search.svelte';
import type { CatalogStore } from '$lib/stores/catalog.svelte';

export const PRODUCT_SEARCH_PAUSE_MS = 250;

/** "1 producto en tu catálogo", "12 productos con este filtro". */
export function productCountText(total: number, filtered: boolean): string {
	const count = total === 1 ? '1 producto' : `${total} productos`;
	return count + (filtered ? ' con este filtro' : ' en tu catálogo');
}

/** The filters and the page of the products list; the rows themselves are `CatalogStore.page`. */
export class ProductList extends PagedSearch {
	text = $state('');
	categoryId = $state<string | null>(null);
	includeInactive = $state(false);
	readonly filtered = $derived(this.text.trim() !== '' || this.categoryId !== null || this.includeInactive);

	constructor(private readonly catalog: Pick<CatalogStore, 'search'>) {
		super(PRODUCT_SEARCH_PAUSE_MS);
	}

	protected load(): Promise<void> {
		const { text, categoryId, includeInactive, offset } = this;
		return this.catalog.search({ text, categoryId, includeInactive, offset });
	}
}
