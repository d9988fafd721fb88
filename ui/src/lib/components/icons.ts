/** Line drawings in a 24-unit box, stroked with the current text colour. */
export const iconPaths = {
	home: ['M3 10.5 12 3l9 7.5', 'M5 9v11h14V9', 'M10 20v-6h4v6'],
	sliders: ['M4 6h10', 'M18 6h2', 'M4 12h4', 'M12 12h8', 'M4 18h12', 'M20 18h0', 'M16 4v4', 'M10 10v4', 'M18 16v4'],
	logout: ['M9 4H5v16h4', 'M16 8l4 4-4 4', 'M20 12H9'],
	'user-x': ['M15 20v-1a5 5 0 0 0-5-5H7a5 5 0 0 0-5 5v1', 'M8.5 11a3.5 3.5 0 1 0 0-7 3.5 3.5 0 0 0 0 7', 'M17 8l4 4', 'M21 8l-4 4'],
	sun: [
		'M12 16a4 4 0 1 0 0-8 4 4 0 0 0 0 8',
		'M12 2v2',
		'M12 20v2',
		'M4.9 4.9l1.4 1.4',
		'M17.7 17.7l1.4 1.4',
		'M2 12h2',
		'M20 12h2',
		'M4.9 19.1l1.4-1.4',
		'M17.7 6.3l1.4-1.4'
	],
	moon: ['M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5'],
	monitor: ['M3 4h18v12H3z', 'M8 20h8', 'M12 16v4'],
	search: ['M11 18a7 7 0 1 0 0-14 7 7 0 0 0 0 14', 'M20 20l-4-4'],
	plus: ['M12 5v14', 'M5 12h14'],
	upload: ['M4 16v4h16v-4', 'M12 4v12', 'M7 9l5-5 5 5'],
	download: ['M4 16v4h16v-4', 'M12 4v12', 'M7 11l5 5 5-5'],
	tag: ['M3 12V3h9l9 9-9 9z', 'M7.5 7.5h0'],
	box: ['M21 8 12 3 3 8v8l9 5 9-5z', 'M3 8l9 5 9-5', 'M12 13v8'],
	cart: ['M3 4h2l2.4 11h11.2L21 7H6', 'M9 20a1 1 0 1 0 0-2 1 1 0 0 0 0 2', 'M18 20a1 1 0 1 0 0-2 1 1 0 0 0 0 2'],
	wallet: ['M3 7h16a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H3z', 'M3 7l12-3v3', 'M16 13h2'],
	trash: ['M4 7h16', 'M9 7V4h6v3', 'M6 7l1 13h10l1-13', 'M10 11v6', 'M14 11v6'],
	minus: ['M5 12h14'],
	check: ['M5 12.5l4.5 4.5L19 7'],
	percent: ['M19 5 5 19', 'M7 9a2 2 0 1 0 0-4 2 2 0 0 0 0 4', 'M17 19a2 2 0 1 0 0-4 2 2 0 0 0 0 4'],
	receipt: ['M6 3h12v18l-3-2-3 2-3-2-3 2z', 'M9 8h6', 'M9 12h6', 'M9 16h3'],
	layers: ['M12 3 3 8l9 5 9-5z', 'M3 12.5l9 5 9-5', 'M3 17l9 5 9-5'],
	truck: ['M2 6h12v10H2z', 'M14 10h4l3 3v3h-7', 'M6 19a2 2 0 1 0 0-4 2 2 0 0 0 0 4', 'M17 19a2 2 0 1 0 0-4 2 2 0 0 0 0 4'],
	users: [
		'M16 20v-1a4 4 0 0 0-4-4H6a4 4 0 0 0-4 4v1',
		'M9 11a3.5 3.5 0 1 0 0-7 3.5 3.5 0 0 0 0 7',
		'M22 20v-1a4 4 0 0 0-3-3.9',
		'M16 4.1a3.5 3.5 0 0 1 0 6.8'
	],
	chart: ['M4 20V4', 'M4 20h16', 'M8 16v-5', 'M12 16V8', 'M16 16v-3', 'M20 16V6']
} satisfies Record<string, string[]>;

export type IconName = keyof typeof iconPaths;

export function iconPathsFor(name: string): string[] {
	return Object.hasOwn(iconPaths, name) ? iconPaths[name as IconName] : [];
}
