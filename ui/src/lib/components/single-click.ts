/**
 * A click handler that ignores the second click of a double click. Guarding an action while it runs is
 * not enough when the action is quick: it may end between the two clicks, and the second would start it
 * again. A key press (detail 0) and each separate click (detail 1) still run it.
 */
export const singleClick =
	(action: () => void) =>
	(event: MouseEvent): void => {
		if (event.detail < 2) action();
	};
