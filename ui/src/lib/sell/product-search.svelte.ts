import { errorText } from '$lib/api/error-text';
import type { ProductDto } from '$lib/api/types';
import type { CatalogStore } from '$lib/stores/catalog.svelte';

export const SEARCH_PAUSE_MS = 180;
const RESULT_COUNT = 8;

/** What Enter in the search field leads to on the page. */
export interface EnterActions {
	/** Enter on an empty field. */
	charge(): void;
	/** The product the text named, by barcode or as a result of searching for it. */
	pick(product: ProductDto): void;
	showError(message: string): void;
	/** Selects the field's text, so that what is typed or scanned next replaces it. */
	selectQuery(): void;
}

/**
 * The search field of the till: a search a moment after typing stops, and Enter, which tries the
 * text as a scanned barcode before it falls back to the highlighted result.
 */
export class ProductSearch {
	query = $state('');
	results = $state<ProductDto[]>([]);
	active = $state(0);
	/** The text `results` answer; a scanner can press Enter before the search for its code is made. */
	#resultsFor = '';
	#timer: ReturnType<typeof setTimeout> | undefined;
	#entering: Promise<void> = Promise.resolve();

	constructor(
		private readonly catalog: CatalogStore,
		private readonly actions: EnterActions
	) {}

	/** Call after every change of `query`. */
	changed(): void {
		clearTimeout(this.#timer);
		const text = this.query.trim();
		if (text === '') {
			this.#forgetResults();
			return;
		}
		this.#timer = setTimeout(() => void this.run(text), SEARCH_PAUSE_MS);
	}

	private async run(text: string): Promise<void> {
		try {
			await this.catalog.search({ text, categoryId: null, includeInactive: false, offset: 0 });
			this.results = this.catalog.page.items.slice(0, RESULT_COUNT);
			this.#resultsFor = text;
			this.active = 0;
		} catch (rejection) {
			this.actions.showError(errorText(rejection));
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
		this.#forgetResults();
	}

	/**
	 * Enter in the field, with the text it holds now. A scanner sends its codes faster than the
	 * lookups answer, so presses are handled one after another, in the order they came.
	 */
	enter(): Promise<void> {
		const text = this.query.trim();
		const handled = this.#entering.then(() => this.#handleEnter(text));
		this.#entering = handled.catch(() => undefined);
		return handled;
	}

	/** Resolves once every Enter pressed so far has been handled, whether its text named a product or not. */
	settled(): Promise<void> {
		return this.#entering;
	}

	async #handleEnter(text: string): Promise<void> {
		if (text === '') {
			this.actions.charge();
			return;
		}
		const product = await this.#find(text);
		// The next code may have begun to arrive while this one was looked up; it stays.
		const unchanged = this.query.trim() === text;
		if (!product) {
			// Left as it was, the text would prefix the next scan and make it fail too.
			if (unchanged) this.actions.selectQuery();
			return;
		}
		if (unchanged) this.clear();
		this.actions.pick(product);
	}

	async #find(text: string): Promise<ProductDto | null> {
		try {
			const scanned = await this.catalog.productByBarcode(text);
			if (scanned) return scanned;
		} catch (rejection) {
			this.actions.showError(errorText(rejection));
			return null;
		}
		const found = this.#resultsFor === text ? (this.results[this.active] ?? this.results[0]) : undefined;
		if (found) return found;
		this.actions.showError(`No se encontró «${text}» en el catálogo.`);
		return null;
	}

	#forgetResults(): void {
		this.results = [];
		this.#resultsFor = '';
	}

	dispose(): void {
		clearTimeout(this.#timer);
	}
}
