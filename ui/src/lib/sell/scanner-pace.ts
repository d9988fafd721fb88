/**
 * The longest gap between two keys of one scan. A barcode scanner types a key every few milliseconds
 * and then Enter; a person types at 80 to 200 ms a key.
 */
export const SCANNER_KEY_GAP_MS = 50;

/**
 * The longest pause a busy machine puts between two keys of one scan, once in a code: its keys reach the
 * page with a gap of 50 to 90 ms now and then.
 */
export const SCANNER_PAUSE_MS = 150;

/**
 * Fewer characters than this before a quick Enter are a person's keys pressed close together, not a code;
 * in a code paused once, its longer side must hold this many.
 */
export const SHORTEST_CODE = 4;

/** The parts of a key press the pace is judged on; a `KeyboardEvent` is one. */
export interface KeyPress {
	key: string;
	/** When the key was pressed, in milliseconds: the event's own time, not when the page got round to it. */
	timeStamp: number;
	repeat: boolean;
	ctrlKey: boolean;
	altKey: boolean;
	metaKey: boolean;
}

export type PaceVerdict =
	/**
	 * A character; `first` when it starts a new run of quick keys, and `afterPause` when that run follows
	 * the one before it after a pause short enough for both to be one code.
	 */
	| { kind: 'character'; first: boolean; afterPause: boolean }
	/**
	 * Enter closing a code typed at a scanner's pace. `runs` is 2 when the code spans the run before a
	 * pause and the last run, 1 when it is the last run alone. `alone` is set when the run before the pause
	 * is short enough to be a person's keys: the last run, a code of its own should the whole be none.
	 */
	| { kind: 'scan'; code: string; runs: 1 | 2; alone?: string }
	| { kind: 'other' };

const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock']);

/**
 * Tells a code typed by a scanner from keys typed by a person, by the time stamps of the key presses
 * alone: a page busy for a while gets a scan's keys late and all at once, and a person's keys too, and
 * neither must change what they are. A scan may carry one pause; a person's keys carry one every key.
 */
export class ScannerPace {
	/** The run of quick keys typed last. */
	#run = '';
	/** The run before `#run`, when a pause short enough for both to be one code came between them. */
	#before = '';
	#lastAt = Number.NEGATIVE_INFINITY;

	/** Judges one key press; feed every key press, in the order they came. */
	press(press: KeyPress): PaceVerdict {
		// Shift comes before each capital letter of a code.
		if (MODIFIERS.has(press.key)) return { kind: 'other' };
		// Browsers coarsen the time stamps of events (to a tenth of a millisecond, or less): the gap is judged in
		// whole milliseconds, so that a pause of 150 ms is one whichever way its stamps were rounded.
		const gap = Math.round(press.timeStamp - this.#lastAt);
		const quick = gap <= SCANNER_KEY_GAP_MS;
		const paused = !quick && gap <= SCANNER_PAUSE_MS;
		const modified = press.ctrlKey || press.altKey || press.metaKey;
		if (press.key === 'Enter' && !modified && !press.repeat) {
			// A pause before Enter is the code's one pause: the run before it is no part of the code.
			const [head, tail] = quick ? [this.#before, this.#run] : paused ? ['', this.#run] : ['', ''];
			this.#forget();
			return judgedCode(head, tail);
		}
		// A held key repeats at a scanner's pace; what it types is a person's.
		if (press.key.length !== 1 || modified || press.repeat) {
			this.#forget();
			return { kind: 'other' };
		}
		this.#lastAt = press.timeStamp;
		if (quick) {
			this.#run += press.key;
			return { kind: 'character', first: false, afterPause: false };
		}
		this.#before = paused ? this.#run : '';
		this.#run = press.key;
		return { kind: 'character', first: true, afterPause: paused };
	}

	#forget(): void {
		this.#run = '';
		this.#before = '';
		this.#lastAt = Number.NEGATIVE_INFINITY;
	}
}

/** The verdict on Enter after `head`, a pause, and `tail` (either may be empty). */
function judgedCode(head: string, tail: string): PaceVerdict {
	// A person's quick burst is two or three keys: a scanner typed a side that holds more.
	if (Math.max(head.length, tail.length) < SHORTEST_CODE) return { kind: 'other' };
	const code = head + tail;
	if (head === '' || tail === '') return { kind: 'scan', code, runs: 1 };
	return head.length < SHORTEST_CODE ? { kind: 'scan', code, runs: 2, alone: tail } : { kind: 'scan', code, runs: 2 };
}
