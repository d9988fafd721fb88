/** The greeting of the home page for the local hour at which it opened. */
export function greeting(hour: number): string {
	if (hour < 12) return 'Buenos días';
	if (hour < 19) return 'Buenas tardes';
	return 'Buenas noches';
}
