/**
 * The longest gap between two keys of one run. A barcode scanner types a key every few milliseconds and
 * then Enter; a person types at 80 to 200 ms a key.
 */
export const SCANNER_KEY_GAP_MS = 50;

/**
 * The longest hold-up a busy machine puts between two runs of one scan, once in a code: its keys reached
 * the page 51 to 308 ms apart now and then.
 */
export const SCANNER_HOLD_UP_MS = 500;

/** How late a scan's Enter may come after its last key, held up the same way. */
export const SCANNER_LATE_ENTER_MS = 1000;

/**
 * Fewer characters than this in a run are a person's keys pressed close together, not a scanner's; a code
 * is a scan when one of its runs holds this many.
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
	 * A character; `first` when it starts a new run of quick keys, and `afterHoldUp` when that run follows
	 * the one before it closely enough for both to be one code.
	 */
	| { kind: 'character'; first: boolean; afterHoldUp: boolean }
	/**
	 * Enter closing a code typed at a scanner's pace. `runs` is 2 when the code spans the run before a
	 * hold-up and the last run, 1 when it is the last run alone. `alone` is set when the run before the
	 * hold-up is short enough to be a person's keys: the last run, a code of its own should the whole be
	 * none.
	 */
	| { kind: 'scan'; code: string; runs: 1 | 2; alone?: string }
	| { kind: 'other' };

const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock']);

/**
 * Tells a code typed by a scanner from keys typed by a person, by the time stamps of the key presses
 * alone: a page busy for a while gets a scan's keys late and all at once, and a person's keys too, and
 * neither must change what they are. Keys at most `SCANNER_KEY_GAP_MS` apart make a run; a code is the
 * last run before Enter, joined with the run just before it when a hold-up of at most
 * `SCANNER_HOLD_UP_MS` separates them, and it is a scan when one of the two has `SHORTEST_CODE` keys.
 * A person's keys are runs of one, or of two or three pressed close together.
 */
export class ScannerPace {
	/** The run of quick keys typed last. */
	#run = '';
	/** The run before `#run`, when a hold-up short enough for both to be one code came between them. */
	#before = '';
	#lastAt = Number.NEGATIVE_INFINITY;

	/** Judges one key press; feed every key press, in the order they came. */
	press(press: KeyPress): PaceVerdict {
		// Shift comes before each capital letter of a code.
		if (MODIFIERS.has(press.key)) return { kind: 'other' };
		// Browsers coarsen the time stamps of events (to a tenth of a millisecond, or less): the gap is judged in
		// whole milliseconds, so that a gap at a limit is within it whichever way its stamps were rounded.
		const gap = Math.round(press.timeStamp - this.#lastAt);
		const modified = press.ctrlKey || press.altKey || press.metaKey;
		if (press.key === 'Enter' && !modified && !press.repeat) {
			const [head, tail] = gap <= SCANNER_LATE_ENTER_MS ? [this.#before, this.#run] : ['', ''];
			this.#forget();
			return judgedCode(head, tail);
		}
		// A held key repeats at a scanner's pace; what it types is a person's.
		if (press.key.length !== 1 || modified || press.repeat) {
			this.#forget();
			return { kind: 'other' };
		}
		this.#lastAt = press.timeStamp;
		if (gap <= SCANNER_KEY_GAP_MS) {
			this.#run += press.key;
			return { kind: 'character', first: false, afterHoldUp: false };
		}
		const afterHoldUp = gap <= SCANNER_HOLD_UP_MS;
		this.#before = afterHoldUp ? this.#run : '';
		this.#run = press.key;
		return { kind: 'character', first: true, afterHoldUp };
	}

	/** A press of the pointer is a person's: no key before it is part of a code after it. */
	interrupt(): void {
		this.#forget();
	}

	#forget(): void {
		this.#run = '';
		this.#before = '';
		this.#lastAt = Number.NEGATIVE_INFINITY;
	}
}

/** The verdict on Enter after `head`, a hold-up, and `tail` (either may be empty). */
function judgedCode(head: string, tail: string): PaceVerdict {
	// A person's quick burst is two or three keys: a scanner typed a run that holds more.
	if (Math.max(head.length, tail.length) < SHORTEST_CODE) return { kind: 'other' };
	const code = head + tail;
	if (head === '' || tail === '') return { kind: 'scan', code, runs: 1 };
	return head.length < SHORTEST_CODE ? { kind: 'scan', code, runs: 2, alone: tail } : { kind: 'scan', code, runs: 2 };
}
