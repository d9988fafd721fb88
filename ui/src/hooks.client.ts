import type { HandleClientError } from '@sveltejs/kit';

export const handleError: HandleClientError = ({ error, status, message }) => {
	console.error(error);
	return { message: status === 404 ? 'Not Found' : message };
};
