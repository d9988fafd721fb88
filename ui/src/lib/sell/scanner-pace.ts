/**
 * The longest gap between two keys of one scan. A barcode scanner types a key every few milliseconds
 * and then Enter; a person types at 80 to 200 ms a key.
 */
export const SCANNER_KEY_GAP_MS = 50;

/** Fewer characters than this before a quick Enter are a person's keys pressed close together, not a code. */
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
	/** A character; `first` when it starts a new run of quick keys. */
	| { kind: 'character'; first: boolean }
	/** Enter closing a run of characters typed at a scanner's pace. */
	| { kind: 'scan'; code: string }
	| { kind: 'other' };

const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock']);

/**
 * Tells a code typed by a scanner from keys typed by a person, by the time stamps of the key presses
 * alone: a page busy for a while gets a scan's keys late and all at once, and a person's keys too, and
 * neither must change what they are.
 */
export class ScannerPace {
	#code = '';
	#lastAt = Number.NEGATIVE_INFINITY;

	/** Judges one key press; feed every key press, in the order they came. */
	press(press: KeyPress): PaceVerdict {
		// Shift comes before each capital letter of a code.
		if (MODIFIERS.has(press.key)) return { kind: 'other' };
		const quick = press.timeStamp - this.#lastAt <= SCANNER_KEY_GAP_MS;
		const modified = press.ctrlKey || press.altKey || press.metaKey;
		if (press.key === 'Enter' && !modified && !press.repeat) {
			const code = quick ? this.#code : '';
			this.#forget();
			return code.length >= SHORTEST_CODE ? { kind: 'scan', code } : { kind: 'other' };
		}
		// A held key repeats at a scanner's pace; what it types is a person's.
		if (press.key.length !== 1 || modified || press.repeat) {
			this.#forget();
			return { kind: 'other' };
		}
		const first = !quick;
		this.#code = first ? press.key : this.#code + press.key;
		this.#lastAt = press.timeStamp;
		return { kind: 'character', first };
	}

	#forget(): void {
		this.#code = '';
		this.#lastAt = Number.NEGATIVE_INFINITY;
	}
}
