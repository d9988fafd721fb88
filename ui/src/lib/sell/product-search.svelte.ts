import { errorText } from '$lib/api/error-text';
import type { ProductDto } from '$lib/api/types';
import type { CatalogStore } from '$lib/stores/catalog.svelte';

export const SEARCH_PAUSE_MS = 180;
const RESULT_COUNT = 8;

/** What Enter in the search field comes to. */
export type EnterOutcome = { kind: 'charge' } | { kind: 'pick'; product: ProductDto } | { kind: 'none' };

/**
 * The search field of the till: a search a moment after typing stops, and Enter, which tries the
 * text as a scanned barcode before it falls back to the highlighted result.
 */
export class ProductSearch {
	query = $state('');
	results = $state<ProductDto[]>([]);
	active = $state(0);
	#timer: ReturnType<typeof setTimeout> | undefined;

	constructor(
		private readonly catalog: CatalogStore,
		private readonly showError: (message: string) => void
	) {}

	/** Call after every change of `query`. */
	changed(): void {
		clearTimeout(this.#timer);
		const text = this.query.trim();
		if (text === '') {
			this.results = [];
			return;
		}
		this.#timer = setTimeout(() => void this.run(text), SEARCH_PAUSE_MS);
	}

	private async run(text: string): Promise<void> {
		try {
			await this.catalog.search({ text, categoryId: null, includeInactive: false, offset: 0 });
			this.results = this.catalog.page.items.slice(0, RESULT_COUNT);
			this.active = 0;
		} catch (rejection) {
			this.showError(errorText(rejection));
		}
	}

	move(step: 1 | -1): void {
		const count = this.results.length;
		if (count === 0) return;
		this.active = (this.active + step + count) % count;
	}

	clear(): void {
		clearTimeout(this.#timer);
		this.query = '';
		this.results = [];
	}

	async enter(): Promise<EnterOutcome> {
		const text = this.query.trim();
		if (text === '') return { kind: 'charge' };
		try {
			const scanned = await this.catalog.productByBarcode(text);
			if (scanned) return { kind: 'pick', product: scanned };
		} catch (rejection) {
			this.showError(errorText(rejection));
			return { kind: 'none' };
		}
		const fallback = this.results[this.active] ?? this.results[0];
		if (fallback) return { kind: 'pick', product: fallback };
		this.showError(`No se encontró «${text}» en el catálogo.`);
		return { kind: 'none' };
	}

	dispose(): void {
		clearTimeout(this.#timer);
	}
}
