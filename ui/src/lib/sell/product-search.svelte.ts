import { errorText } from '$lib/api/error-text';
import type { ProductDto } from '$lib/api/types';
import type { CatalogStore } from '$lib/stores/catalog.svelte';
import type { ScanQueue } from './scan-queue';

export const SEARCH_PAUSE_MS = 180;
const RESULT_COUNT = 8;

/** What the search field needs from the page. */
export interface SearchActions {
	/** Enter on an empty field. */
	charge(): void;
	showError(message: string): void;
	/** Selects the field's text, so that what is typed or scanned next replaces it. */
	selectQuery(): void;
}

/**
 * The search field of the till: a search a moment after typing stops, and Enter, which hands the text
 * to the scan queue as a code, with the highlighted result to fall back on.
 */
export class ProductSearch {
	query = $state('');
	results = $state<ProductDto[]>([]);
	active = $state(0);
	/** The text `results` answer; a scanner can press Enter before the search for its code is made. */
	#resultsFor = '';
	#timer: ReturnType<typeof setTimeout> | undefined;
	/** Counts what was typed, to tell whether anything was since a code left the field. */
	#edits = 0;

	constructor(
		private readonly catalog: CatalogStore,
		private readonly scans: ScanQueue,
		private readonly actions: SearchActions
	) {}

	/** Call after every change of `query` by typing. */
	changed(): void {
		this.#edits += 1;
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
	 * Enter in the field. The code leaves the field at once, so that the next one scanned right behind
	 * it starts in an empty field, and joins the queue; Enter on an empty field charges.
	 */
	enter(): Promise<void> {
		const text = this.query.trim();
		if (text === '') {
			this.actions.charge();
			return Promise.resolve();
		}
		const fallback = this.#resultsFor === text ? (this.results[this.active] ?? this.results[0]) : undefined;
		const edits = this.#edits;
		this.clear();
		return this.scans.add({ code: text, fallback, onMissed: () => this.#putBack(text, edits) });
	}

	/** A code that named nothing comes back to be mended or replaced, unless typing has gone on since. */
	#putBack(text: string, edits: number): void {
		if (this.#edits !== edits || this.query !== '') return;
		this.query = text;
		this.actions.selectQuery();
	}

	#forgetResults(): void {
		this.results = [];
		this.#resultsFor = '';
	}

	dispose(): void {
		clearTimeout(this.#timer);
	}
}
