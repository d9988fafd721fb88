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

/** The gap before each key, in whole milliseconds; the first key has none before it. */
function gapsBefore(keys: readonly TypedKey<unknown>[]): number[] {
	return keys.map((key, index) => (index === 0 ? Number.POSITIVE_INFINITY : gapOf(keys[index - 1]!.timeStamp, key.timeStamp)));
}

/** Where a key comes after a gap longer than `ms` (the first key always does), and that gap. */
interface Start {
	index: number;
	gap: number;
}

function startsAfter(gaps: readonly number[], ms: number): Start[] {
	return gaps.flatMap((gap, index) => (gap > ms ? [{ index, gap }] : []));
}

function codeOf(keys: readonly TypedKey<unknown>[], from: number): string {
	return keys
		.slice(from)
		.map((key) => key.key)
		.join('');
}

/**
 * Where a reading may begin: keys a scanner could have typed first. The first key carried, a key after a
 * hold-up longer than `SCANNER_HOLD_UP_MS`, and, right after a key typed at a person's pace (more than
 * `SCANNER_KEY_GAP_MS` from its neighbours), a key that begins a run of quick keys (a scan right after a "2"
 * typed in "Cantidad"), or a person's-pace key with at least `SHORTEST_CODE` quick keys after it (a scan held
 * up after its first key, and again further on). A key inside keys at a scanner's pace, or right after a
 * quick run, begins none: "000" after a person's "5" is no code of its own, nor is the tail of a scan held
 * up in its middle.
 */
function readingStarts(gaps: readonly number[]): number[] {
	const quick = (index: number) => index < gaps.length && gaps[index]! <= SCANNER_KEY_GAP_MS;
	const personsPace = (index: number) => !quick(index) && !quick(index + 1);
	const quickKeysFrom = (from: number) => gaps.slice(from).filter((_, offset) => !personsPace(from + offset)).length;
	return gaps.flatMap((gap, index) => {
		const begins =
			index === 0 ||
			gap > SCANNER_HOLD_UP_MS ||
			(personsPace(index - 1) && (quick(index + 1) || (personsPace(index) && quickKeysFrom(index + 1) >= SHORTEST_CODE)));
		return begins ? [index] : [];
	});
}

/**
 * Whether the keys from `from` on could be one scan: at least `SHORTEST_CODE` of them, and more of the gaps
 * between them at a scanner's pace than longer (a hold-up counts as one longer gap), as a scan that a busy
 * machine held up once or twice is and a person's keys with one quick pair or a keypad's "000" are not.
 */
function couldBeScan(gaps: readonly number[], from: number): boolean {
	const between = gaps.slice(from + 1);
	const quick = between.filter((gap) => gap <= SCANNER_KEY_GAP_MS).length;
	return between.length + 1 >= SHORTEST_CODE && quick > between.length - quick;
}

/**
 * Judges an Enter at `enterAt` by the keys it carries. Where the pace cannot tell a scan that a busy
 * machine split from a person's keys, the catalogue decides: the keys are read as codes before the Enter
 * acts, each reading from a key where a scan could begin and paced as a scan could be, and the code the
 * pace alone calls a scan among them. Keys that give no reading are a person's, and their Enter acts at once.
 *
 * The readings, in the order they are asked: first those within the keys after the last hold-up longer
 * than `SCANNER_HOLD_UP_MS`, longest first; then those that reach back before that hold-up, and so on back
 * to the first key carried. A key a person typed a while before a scan is so read last, and a scan that a
 * busy machine split anywhere is read whole before any part of it. How late the Enter came changes only
 * what the pace says of keys whose readings name nothing.
 */
export function judgeEnter<F>(keys: readonly TypedKey<F>[], enterAt: number): EnterJudgement {
	const last = keys.at(-1);
	if (!last) return { kind: 'plain' };
	const gaps = gapsBefore(keys);
	const pace = paceVerdict(keys, startsAfter(gaps, SCANNER_KEY_GAP_MS));
	const starts = new Set(readingStarts(gaps).filter((from) => couldBeScan(gaps, from)));
	if (pace.kind === 'scan') starts.add(pace.from);
	if (starts.size === 0) return { kind: 'plain' };
	const holdUpBefore = (from: number) => gaps.findLastIndex((gap, index) => index <= from && gap > SCANNER_HOLD_UP_MS);
	const readings = [...starts]
		.sort((one, other) => holdUpBefore(other) - holdUpBefore(one) || one - other)
		.map((from) => ({ code: codeOf(keys, from), from }));
	const late = gapOf(last.timeStamp, enterAt) > SCANNER_LATE_ENTER_MS;
	return { kind: 'held', readings, unnamed: late ? { kind: 'person' } : pace };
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
