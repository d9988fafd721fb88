// A stand-in for the business's web API, on 127.0.0.1 with a port the system picks, for the program
// started with POS_API_URL pointing at it. It answers what the program's web API client asks: sign-in,
// sign-out and the users resource (list, create, and the three kinds of change), keeps its users in
// memory and records every request, so a test sees exactly what reached the web.
import { createServer } from 'node:http';

/** The web API's rule; the program checks no length of its own. */
const MINIMUM_PASSWORD = 10;

/**
 * `users`: [{id, username, displayName, role, password}]. Set `businessId` to the terminal's business
 * before anyone signs in through the web.
 */
export async function startFakeWebApi({ users }) {
	const state = {
		businessId: '',
		users: users.map((user) => ({ ...user })),
		/** Every request as received: {method, path, body}, the body parsed when it is JSON. */
		requests: []
	};
	let nextId = Math.max(0, ...users.map((user) => user.id)) + 1;
	let sessions = 0;
	const accessTokens = new Set();

	const remote = ({ id, username, displayName, role }) => ({
		id,
		username,
		displayName,
		role,
		businessId: state.businessId
	});

	function answer(method, path, body, authorization) {
		if (method === 'POST' && path === '/api/pos/auth') {
			const user = state.users.find((each) => each.username === body?.username && each.password === body?.password);
			if (!user) return [401, ''];
			sessions += 1;
			const accessToken = `access-${sessions}`;
			accessTokens.add(accessToken);
			return [200, { user: remote(user), accessToken, refreshToken: `refresh-${sessions}` }];
		}
		if (method === 'POST' && path === '/api/pos/auth/logout') return [200, ''];
		if (path !== '/api/pos/users') return [404, ''];
		if (!accessTokens.has((authorization ?? '').replace(/^Bearer /, ''))) return [401, ''];

		if (method === 'GET') return [200, state.users.map(remote)];
		if (method === 'POST') {
			if (state.users.some((user) => user.username === body.username)) return [409, ''];
			if (body.password.length < MINIMUM_PASSWORD) return [400, ''];
			const user = { id: nextId++, ...body };
			state.users.push(user);
			return [201, remote(user)];
		}
		if (method === 'PATCH') {
			const user = state.users.find((each) => each.id === body.id);
			if (!user) return [404, ''];
			if (body.action === 'password') {
				if (body.password.length < MINIMUM_PASSWORD) return [400, ''];
				user.password = body.password;
			} else if (body.action !== 'active') {
				Object.assign(user, { displayName: body.displayName, role: body.role });
			}
			return [200, ''];
		}
		return [405, ''];
	}

	const server = createServer((request, response) => {
		let text = '';
		request.setEncoding('utf8');
		request.on('data', (chunk) => (text += chunk));
		request.on('end', () => {
			let body = text;
			try {
				body = text ? JSON.parse(text) : null;
			} catch {
				// Recorded as the text that came.
			}
			const path = request.url.split('?')[0];
			state.requests.push({ method: request.method, path, body });
			const [status, reply] = answer(request.method, path, body, request.headers.authorization);
			response.writeHead(status, { 'Content-Type': 'application/json' });
			response.end(typeof reply === 'string' ? reply : JSON.stringify(reply));
		});
	});
	await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
	const { port } = server.address();

	return {
		url: `http://127.0.0.1:${port}`,
		state,
		// Connections the program keeps open for its next request end too: the web is then out of reach.
		close: () =>
			new Promise((resolve) => {
				server.close(resolve);
				server.closeAllConnections();
			}),
		// The web comes back where the program looks for it, with its users and the sessions it had opened.
		reopen: () => new Promise((resolve) => server.listen(port, '127.0.0.1', resolve))
	};
}
