import { errorText } from '$lib/api/error-text';

/** The actions of one settings section: one at a time, the last one's failure shown under it. */
export class SectionAction {
	busy = $state(false);
	error = $state('');

	async run(action: () => Promise<unknown>): Promise<void> {
		if (this.busy) return;
		this.busy = true;
		this.error = '';
		try {
			await action();
		} catch (rejection) {
			this.error = errorText(rejection);
		} finally {
			this.busy = false;
		}
	}

	/** A load made when the section opens: its failure shows, but it holds no button back. */
	load(action: () => Promise<unknown>): void {
		action().catch((rejection) => (this.error = errorText(rejection)));
	}
}
