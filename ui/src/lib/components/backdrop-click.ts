/** The parts of a mouse event a click outside is judged on; a `MouseEvent` is one. */
export interface MousePress {
	target: EventTarget | null;
	detail: number;
}

/**
 * Tells a click on a modal dialog's backdrop from clicks that only begin or end there. The browser aims a
 * click at the nearest element that holds both its press and its release, so a press inside the panel
 * released outside it (a hand that slips, a drag that selects a field's text) is a click on the dialog
 * element itself, as is a press outside released inside, and the second click of a double click whose
 * first changed the panel under the pointer (a charge that leaves the shorter "Venta cobrada").
 */
export class BackdropClick {
	#pressedOn: EventTarget | null = null;
	#releasedOn: EventTarget | null = null;

	/** `backdrop` answers the dialog element, the target of every press and click on its backdrop. */
	constructor(private readonly backdrop: () => EventTarget | undefined) {}

	/** Call on every button press inside the dialog. */
	pressed(press: MousePress): void {
		this.#pressedOn = press.target;
		this.#releasedOn = null;
	}

	/** Call on every button release inside the dialog. */
	released(release: MousePress): void {
		this.#releasedOn = release.target;
	}

	/** Whether the click closes the dialog: pressed and released on the backdrop, and not a double click's second. */
	closes(click: MousePress): boolean {
		const backdrop = this.backdrop();
		const outside =
			this.#pressedOn === backdrop && this.#releasedOn === backdrop && click.target === backdrop && click.detail < 2;
		this.forget();
		return outside;
	}

	/** Call as the dialog opens: a press made before belongs to another opening. */
	forget(): void {
		this.#pressedOn = null;
		this.#releasedOn = null;
	}
}
