import { errorText } from '$lib/api/error-text';
import type { CatalogStore } from '$lib/stores/catalog.svelte';
import { Debounce } from '$lib/timing/debounce';

export const PRODUCT_SEARCH_PAUSE_MS = 250;

/** "1 producto en tu catálogo", "12 productos con este filtro". */
export function productCountText(total: number, filtered: boolean): string {
	const count = total === 1 ? '1 producto' : `${total} productos`;
	return count + (filtered ? ' con este filtro' : ' en tu catálogo');
}

/** The filters and the page of the products list; the rows themselves are `CatalogStore.page`. */
export class ProductList {
	text = $state('');
	categoryId = $state<string | null>(null);
	includeInactive = $state(false);
	offset = $state(0);
	/** The page's alert; empty when there is none. */
	error = $state('');
	readonly filtered = $derived(this.text.trim() !== '' || this.categoryId !== null || this.includeInactive);
	#pause = new Debounce(PRODUCT_SEARCH_PAUSE_MS);

	constructor(private readonly catalog: Pick<CatalogStore, 'search'>) {}

	/** Call after every change of a filter: back to the first page, once typing pauses. */
	filtersChanged(): void {
		this.offset = 0;
		this.#pause.run(() => void this.search());
	}

	/** A pager step searches at once. */
	moveTo(offset: number): void {
		this.#pause.cancel();
		this.offset = offset;
		void this.search();
	}

	async search(): Promise<void> {
		const { text, categoryId, includeInactive, offset } = this;
		try {
			await this.catalog.search({ text, categoryId, includeInactive, offset });
			this.error = '';
		} catch (rejection) {
			this.error = errorText(rejection);
		}
	}

	dispose(): void {
		this.#pause.cancel();
	}
}
