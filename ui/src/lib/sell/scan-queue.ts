import { errorText } from '$lib/api/error-text';
import type { ProductDto } from '$lib/api/types';

/** What the queue needs from the page. */
export interface ScanQueueActions {
	/** The product with this barcode, or null. */
	lookUp(code: string): Promise<ProductDto | null>;
	pick(product: ProductDto): void;
	showError(message: string): void;
	/**
	 * Whether a found product must wait before it is picked: something is open that it would otherwise
	 * land under or be lost behind. Call `recheck` whenever the answer may have turned false.
	 */
	mustWait(): boolean;
}

/** One way to read the keys of a scan, looked up as a barcode. */
export interface Reading {
	code: string;
	/** Called when this reading is the first to name a product, before the product is picked. */
	onFound?: () => void;
}

/**
 * What the keys before one Enter may mean, looked up as barcodes in order: the first that names a product
 * is the scan's.
 */
export interface ScannedCode {
	readings: Reading[];
	/**
	 * The code named when no reading names a product. Without it the keys were a person's, whose Enter
	 * acts instead: nothing is told of them.
	 */
	code?: string;
	/**
	 * Called once no reading named a product, or a lookup failed; answers what the notice must add (what
	 * the scan took from where the cashier was typing), if anything.
	 */
	onMissed?: (failed: boolean) => string | undefined;
}

/** One code to handle. */
export interface Scan extends ScannedCode {
	/**
	 * Asked when no reading names a product by its barcode: the product a person meant by typing it (the
	 * search result highlighted when Enter came, or the first one the search for the text finds).
	 */
	fallback?: () => Promise<ProductDto | undefined>;
}

/**
 * The codes scanned at the till, looked up one after another and picked one after another, in the order
 * they came. A scanner sends codes faster than the lookups answer, and each must become exactly one
 * product. A product that waits to be picked holds up the picks behind it but not their lookups: what a
 * lookup tells (a code that names nothing, keys of the scan that were a person's) is told at once.
 */
export class ScanQueue {
	/** Settles once the last code added has been looked up. */
	#lookedUp: Promise<unknown> = Promise.resolve();
	/** Settles once the last code added has been handled. */
	#tail: Promise<void> = Promise.resolve();
	#wake: (() => void) | null = null;

	constructor(private readonly actions: ScanQueueActions) {}

	/** Resolves once this code is handled: picked, told as not found, or waiting no more. */
	add(scan: Scan): Promise<void> {
		const found = this.#lookedUp.then(() => this.#find(scan));
		this.#lookedUp = found.catch(() => undefined);
		const handled = this.#tail.then(async () => this.#pick(await found));
		this.#tail = handled.catch(() => undefined);
		return handled;
	}

	/** Resolves once every code added so far, and any added meanwhile, has been handled. */
	async settled(): Promise<void> {
		let tail: Promise<void>;
		do {
			tail = this.#tail;
			await tail;
		} while (tail !== this.#tail);
	}

	/** Lets a product that waits be picked, once `mustWait` says so. */
	recheck(): void {
		const wake = this.#wake;
		this.#wake = null;
		wake?.();
	}

	async #pick(product: ProductDto | null): Promise<void> {
		if (!product) return;
		while (this.actions.mustWait()) await new Promise<void>((resolve) => (this.#wake = resolve));
		this.actions.pick(product);
	}

	async #find(scan: Scan): Promise<ProductDto | null> {
		let told: string | undefined;
		let failed = false;
		try {
			for (const reading of scan.readings) {
				const found = await this.actions.lookUp(reading.code);
				if (!found) continue;
				reading.onFound?.();
				return found;
			}
			const found = await scan.fallback?.();
			if (found) return found;
			if (scan.code !== undefined) told = `No se encontró «${scan.code}» en el catálogo.`;
		} catch (rejection) {
			told = errorText(rejection);
			failed = true;
		}
		const added = scan.onMissed?.(failed);
		const notice = [told, added].filter((part) => part !== undefined).join(' ');
		if (notice !== '') this.actions.showError(notice);
		return null;
	}
}
