import { errorText } from '$lib/api/error-text';
import { Debounce } from '$lib/timing/debounce';

/**
 * A list searched by filters and read a page at a time: a filter change goes back to the first
 * page once typing pauses, a pager step loads at once, and a failed load leaves its text in the
 * page's alert while the rows already shown stay.
 */
export abstract class PagedSearch {
	offset = $state(0);
	/** The page's alert; empty when there is none. */
	error = $state('');
	#pause: Debounce;

	constructor(pauseMs: number) {
		this.#pause = new Debounce(pauseMs);
	}

	/** Loads the page at `offset` with the filters as they are now. */
	protected abstract load(): Promise<void>;

	/** Call after every change of a filter. */
	filtersChanged(): void {
		this.offset = 0;
		this.#pause.run(() => void this.reload());
	}

	moveTo(offset: number): void {
		this.#pause.cancel();
		this.offset = offset;
		void this.reload();
	}

	async reload(): Promise<void> {
		try {
			await this.load();
			this.error = '';
		} catch (rejection) {
			this.error = errorText(rejection);
		}
	}

	dispose(): void {
		this.#pause.cancel();
	}
}
