import { PagedSearch } from '$lib/lists/paged-search.svelte';
import type { InventoryStore } from '$lib/stores/inventory.svelte';

export const STOCK_SEARCH_PAUSE_MS = 250;

/** The filters and the page of the stock list; the rows and the low count live in `InventoryStore`. */
export class StockList extends PagedSearch {
	text = $state('');
	onlyLow = $state(false);
	readonly filtered = $derived(this.text !== '' || this.onlyLow);

	constructor(private readonly inventory: Pick<InventoryStore, 'search' | 'refreshLowCount'>) {
		super(STOCK_SEARCH_PAUSE_MS);
	}

	/** The page of rows and the low-stock count, asked for together. */
	protected async load(): Promise<void> {
		const { text, onlyLow, offset } = this;
		await Promise.all([this.inventory.search({ text, onlyLow, offset }), this.inventory.refreshLowCount()]);
	}
}
