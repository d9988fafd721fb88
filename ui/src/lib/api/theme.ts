export type ThemeChoice = 'system' | 'light' | 'dark';

const STORAGE_KEY = 'theme';

function isThemeChoice(value: unknown): value is ThemeChoice {
	return value === 'system' || value === 'light' || value === 'dark';
}

/** Keeps the chosen appearance in the web view's local storage, the only thing that outlives the page. */
export class BrowserThemeAdapter {
	load(): ThemeChoice {
		try {
			const saved = localStorage.getItem(STORAGE_KEY);
			return isThemeChoice(saved) ? saved : 'system';
		} catch {
			return 'system';
		}
	}

	save(choice: ThemeChoice): void {
		try {
			localStorage.setItem(STORAGE_KEY, choice);
		} catch {
			// Without storage the choice lasts until the page goes away; nothing to tell the user.
		}
	}

	/** Without the attribute the style sheets follow the system's preference. */
	apply(choice: ThemeChoice): void {
		if (typeof document === 'undefined') return;
		const root = document.documentElement;
		if (choice === 'system') root.removeAttribute('data-theme');
		else root.setAttribute('data-theme', choice);
	}
}

export type ThemePort = Pick<BrowserThemeAdapter, 'load' | 'save' | 'apply'>;
