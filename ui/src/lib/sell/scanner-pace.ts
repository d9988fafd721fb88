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

/** Keys further apart than this were never typed for one Enter: the ones before the gap are past. */
export const CARRIED_KEYS_GAP_MS = 1000;

/**
 * How late the Enter of a scan may come after its last key, held up the same way, and still close a scan
 * of a code that names nothing.
 */
export const SCANNER_LATE_ENTER_MS = 2000;

/**
 * Fewer characters than this in a run are a person's keys pressed close together, not a scanner's; no
 * reading shorter than this is a code.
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

/** A character key typed before an Enter, and the fields its text reached. */
export interface TypedKey<F> {
	key: string;
	timeStamp: number;
	fields: F[];
}

/** One way to read the keys before an Enter: the keys from index `from` on, as a code. */
export interface Reading {
	code: string;
	from: number;
}

/**
 * What the pace alone says of keys whose readings name no product: a person's, or a scan of the code
 * made of the keys from `from` on. `askAgainTo` is set when the keys from `from` up to it are few enough
 * to be a person's typed right before the scan (a "2" in "Cantidad"): they are taken with the code and
 * asked for again.
 */
export type PaceVerdict = { kind: 'person' } | { kind: 'scan'; code: string; from: number; askAgainTo?: number };

export type EnterJudgement =
	/** Keys a person typed: the Enter acts at once. */
	| { kind: 'plain' }
	/** Keys that came partly at a scanner's pace: their readings are asked of the catalogue before the Enter acts. */
	| { kind: 'held'; readings: Reading[]; unnamed: PaceVerdict };

export type HeldEnter = Extract<EnterJudgement, { kind: 'held' }>;

const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock']);

/**
 * The character keys an Enter may carry, as they come: back to the first of a gap of more than
 * `CARRIED_KEYS_GAP_MS` between two of them, a press of the pointer, the Enter before, or a key that
 * types nothing of a code (Tab, Backspace, a held key, a key with Control or Alt).
 */
export class CarriedKeys<K extends TypedKey<unknown>> {
	#keys: K[] = [];

	/**
	 * Takes one key press, in the order they came: `key` makes the record of a character kept until the
	 * Enter. Answers what the press was; on 'enter', `take()` answers the keys it carries.
	 */
	press(press: KeyPress, key: () => K): 'character' | 'enter' | 'other' {
		// Shift comes before each capital letter of a code.
		if (MODIFIERS.has(press.key)) return 'other';
		const modified = press.ctrlKey || press.altKey || press.metaKey;
		if (press.key === 'Enter' && !modified && !press.repeat) return 'enter';
		// A held key repeats at a scanner's pace; what it types is a person's.
		if (press.key.length !== 1 || modified || press.repeat) {
			this.forget();
			return 'other';
		}
		const last = this.#keys.at(-1);
		if (last && gapOf(last.timeStamp, press.timeStamp) > CARRIED_KEYS_GAP_MS) this.forget();
		this.#keys.push(key());
		return 'character';
	}

	/** The key typed last, while the page still hands its text to a field. */
	last(): K | undefined {
		return this.#keys.at(-1);
	}

	/** Answers the keys carried, and forgets them. */
	take(): K[] {
		const keys = this.#keys;
		this.#keys = [];
		return keys;
	}

	/** A press of the pointer is a person's: no key before it is carried by an Enter after it. */
	forget(): void {
		this.#keys = [];
	}
}

/**
 * Browsers coarsen the time stamps of events (to a tenth of a millisecond, or less): a gap is judged in
 * whole milliseconds, so that a gap at a limit is within it whichever way its stamps were rounded.
 */
function gapOf(earlier: number, later: number): number {
	return Math.round(later - earlier);
}

/** Where a key comes after a gap longer than `ms` (the first key always does), and that gap. */
interface Start {
	index: number;
	gap: number;
}

function startsAfter(keys: readonly TypedKey<unknown>[], ms: number): Start[] {
	let previous: TypedKey<unknown> | undefined;
	const starts: Start[] = [];
	for (const [index, key] of keys.entries()) {
		const gap = previous ? gapOf(previous.timeStamp, key.timeStamp) : Number.POSITIVE_INFINITY;
		if (gap > ms) starts.push({ index, gap });
		previous = key;
	}
	return starts;
}

function codeOf(keys: readonly TypedKey<unknown>[], from: number): string {
	return keys
		.slice(from)
		.map((key) => key.key)
		.join('');
}

/**
 * Judges an Enter at `enterAt` by the keys it carries. Where the pace cannot tell a scan that a busy
 * machine split from a person's keys, the catalogue decides: keys that hold at least `SHORTEST_CODE`
 * characters, two of them at most `SCANNER_KEY_GAP_MS` apart, are read as codes before the Enter acts.
 *
 * The readings, in the order they are asked: first the keys after the last hold-up longer than
 * `SCANNER_HOLD_UP_MS`, all of them and then what follows each gap of more than `SCANNER_KEY_GAP_MS` among
 * them, longest first; then the same with the keys before that hold-up joined, and so on back to the first
 * key carried. A key a person typed a while before a scan is so read last, and a scan that a busy machine
 * split anywhere is read whole before any part of it.
 */
export function judgeEnter<F>(keys: readonly TypedKey<F>[], enterAt: number): EnterJudgement {
	const last = keys.at(-1);
	// Runs of quick keys begin where a reading may start.
	const runs = startsAfter(keys, SCANNER_KEY_GAP_MS);
	if (!last || keys.length < SHORTEST_CODE || runs.length === keys.length) return { kind: 'plain' };
	const readings: Reading[] = [];
	let end = keys.length;
	for (const holdUp of startsAfter(keys, SCANNER_HOLD_UP_MS).reverse()) {
		for (const { index: from } of runs.filter(({ index }) => index >= holdUp.index && index < end)) {
			if (keys.length - from >= SHORTEST_CODE) readings.push({ code: codeOf(keys, from), from });
		}
		end = holdUp.index;
	}
	const late = gapOf(last.timeStamp, enterAt) > SCANNER_LATE_ENTER_MS;
	return { kind: 'held', readings, unnamed: late ? { kind: 'person' } : paceVerdict(keys, runs) };
}

/**
 * The pace's own verdict on keys whose `runs` begin where given, with the Enter on time. Keys at most
 * `SCANNER_KEY_GAP_MS` apart make a run; a code is the last run, joined with the run just before it when a
 * hold-up of at most `SCANNER_HOLD_UP_MS` separates them, and it is a scan when one of the two holds
 * `SHORTEST_CODE` keys. A person's keys are runs of one, or of two or three pressed close together.
 */
function paceVerdict(keys: readonly TypedKey<unknown>[], runs: Start[]): PaceVerdict {
	const [before, tail] = runs.length > 1 ? runs.slice(-2) : [undefined, runs[0]];
	if (!tail) return { kind: 'person' };
	const head = before && tail.gap <= SCANNER_HOLD_UP_MS ? before.index : tail.index;
	const headLength = tail.index - head;
	if (Math.max(headLength, keys.length - tail.index) < SHORTEST_CODE) return { kind: 'person' };
	const code = codeOf(keys, head);
	return headLength > 0 && headLength < SHORTEST_CODE ? { kind: 'scan', code, from: head, askAgainTo: tail.index } : { kind: 'scan', code, from: head };
}

/** What the catalogue answered to the readings of a held Enter. */
export type CatalogAnswer = { kind: 'named'; reading: number } | { kind: 'none' } | { kind: 'failed' };

/** What becomes of a field that keys carried by a held Enter reached. */
export interface FieldAfter<F> {
	field: F;
	/** The first of its keys that leaves it, those before staying as typed; null when they all stay. */
	leavesFrom: number | null;
	/** Whether its text is selected and the notice asks for the keys taken from it. */
	askedAgain: boolean;
}

export interface EnterOutcome<F> {
	/** The code of the reading that named a product: the product is added as a scan of it. */
	added: string | null;
	/** The code the notice names as not in the catalogue. */
	notFound: string | null;
	/** Whether the held Enter acts as it would have: the keys were a person's. */
	enterActs: boolean;
	fields: FieldAfter<F>[];
}

/**
 * What a held Enter comes to, once the catalogue answered its readings. The first reading that names a
 * product is a scan of it: its keys leave the fields they went into, the keys before it stay, and the Enter
 * reaches nothing. When none does, the pace decides as if the Enter had come on time: a scan of a code the
 * catalogue lacks leaves nothing of the code and names it whole; a person's keys stay, and their Enter
 * acts. A catalogue that could not answer charges and weighs nothing: a person's keys stay, with no Enter.
 */
export function enterOutcome<F>(keys: readonly TypedKey<F>[], judgement: HeldEnter, answer: CatalogAnswer): EnterOutcome<F> {
	const { readings, unnamed } = judgement;
	const named = answer.kind === 'named' ? readings[answer.reading] : undefined;
	const scan = unnamed.kind === 'scan' ? unnamed : undefined;
	const leaveFrom = named?.from ?? scan?.from ?? keys.length;
	const askedAgain = new Set(!named && scan?.askAgainTo !== undefined ? keys.slice(scan.from, scan.askAgainTo).flatMap((key) => key.fields) : []);
	const fields = [...new Set(keys.flatMap((key) => key.fields))].map((field) => {
		const leaving = keys.findIndex((key, index) => index >= leaveFrom && key.fields.includes(field));
		return { field, leavesFrom: leaving < 0 ? null : leaving, askedAgain: askedAgain.has(field) };
	});
	return {
		added: named?.code ?? null,
		notFound: !named && answer.kind === 'none' ? (scan?.code ?? null) : null,
		enterActs: !named && !scan && answer.kind === 'none',
		fields
	};
}
