/** Runs the latest action given once `delayMs` have passed without another one. */
export class Debounce {
	#timer: ReturnType<typeof setTimeout> | undefined;

	constructor(private readonly delayMs: number) {}

	run(action: () => void): void {
		clearTimeout(this.#timer);
		this.#timer = setTimeout(action, this.delayMs);
	}

	cancel(): void {
		clearTimeout(this.#timer);
	}
}
