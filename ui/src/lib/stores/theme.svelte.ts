import type { ThemeChoice, ThemePort } from '$lib/api/theme';

export class ThemeStore {
	choice = $state<ThemeChoice>('system');

	/** Applies the saved appearance at once, before the first page is drawn. */
	constructor(readonly port: ThemePort) {
		this.choice = port.load();
		port.apply(this.choice);
	}

	set(choice: ThemeChoice): void {
		this.choice = choice;
		this.port.save(choice);
		this.port.apply(choice);
	}
}
